// Runs `count` calls of `body(index)` on threads of their own, all at once,
// and returns when every one has ended.  Windows programs are built with
// the win32 thread model, which has no std::thread: there, CreateThread.
#ifndef TARVIK_TEST_TOGETHER_H
#define TARVIK_TEST_TOGETHER_H

#include <cstddef>
#include <functional>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
#endif

struct TogetherJob {
    const std::function<void(std::size_t)> *body;
    std::size_t index;
};
#if defined(_WIN32)
inline DWORD WINAPI RunTogetherJob(LPVOID p) {
    const TogetherJob *job = static_cast<const TogetherJob *>(p);
    (*job->body)(job->index);
    return 0;
}
#endif

inline void RunTogether(std::size_t count, const std::function<void(std::size_t)> &body) {
    std::vector<TogetherJob> jobs;
    for (std::size_t i = 0; i < count; ++i) jobs.push_back({&body, i});
#if defined(_WIN32)
    std::vector<HANDLE> threads;
    for (TogetherJob &job : jobs) threads.push_back(CreateThread(NULL, 0, RunTogetherJob, &job, 0, NULL));
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    std::vector<std::thread> threads;
    for (TogetherJob &job : jobs) threads.emplace_back([&job] { (*job.body)(job.index); });
    for (std::thread &thread : threads) thread.join();
#endif
}

#endif
