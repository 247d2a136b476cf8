// A program that puts a word into the simulated PC's lock, as a state file
// from another session or a spoilt one could hold it, for the test of the
// lock's owner checks (cross_process.sh).  Run with bin/sim/tarvik.dll
// beside it:
//   lock_client foreign-word SECONDS  the lock names a live thread of this
//                                      process that never takes it, with
//                                      another process's mark; prints
//                                      "ready", then lives SECONDS
//   lock_client held-word SECONDS     the same with this process's own mark:
//                                      a holder that looks real and never
//                                      gives the lock up
//   lock_client held-then-free SECONDS  the same, and after SECONDS it gives
//                                      the lock up, as a slow holder does
//   lock_client ended-word SECONDS    the lock names a thread of this
//                                      process, with its mark, that ended
//                                      while a handle kept its object; prints
//                                      "ready", then lives SECONDS
//   lock_client live SECONDS          leaves the lock alone: prints "ready"
//                                      and its process id in hex, then lives
//                                      SECONDS (a writer that still runs)
//   lock_client pipe NAME FILE        serves FILE's bytes on the named pipe
//                                      \\.\pipe\NAME to one reader, then
//                                      closes it (the reader then sees the
//                                      pipe broken: its end); prints "ready"
//                                      once the pipe is there
//   lock_client own-stale             the lock names this very thread with
//                                      another process's mark and a depth of
//                                      3 (a dead owner whose thread id came
//                                      back); prints whether that word was
//                                      there as it called D0_On, then the
//                                      word and depth the call left
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "takeover.h"
#include "tarvik.h"

namespace {

struct Lock {
    volatile unsigned long long owner;
    LONG depth;
    DWORD taken_tick;
};

Lock *map_lock() {
    Read_Busy(0x378);  // the simulated DLL maps the shared memory at its first call
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Local\\tarvik-simulated-pc-5");
    if (mapping == NULL) return nullptr;
    return static_cast<Lock *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 64));
}

std::uint32_t own_mark() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return tarvik::sim::process_mark(GetCurrentProcessId(),
                                     static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

DWORD WINAPI quitter(void *) { return 1; }

DWORD WINAPI sleeper(void *) {
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int serve_pipe(const char *name, const char *file) {
    HANDLE in = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (in == INVALID_HANDLE_VALUE) return 1;
    const std::string path = std::string("\\\\.\\pipe\\") + name;
    HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, NULL);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!ConnectNamedPipe(pipe, NULL) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
    char buffer[4096];
    DWORD got = 0, put = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
        if (!WriteFile(pipe, buffer, got, &put, NULL) || put != got) return 1;
    }
    FlushFileBuffers(pipe);
    CloseHandle(pipe);  // the reader's next read: ERROR_BROKEN_PIPE, the end
    CloseHandle(in);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    if (argc >= 4 && std::strcmp(argv[1], "pipe") == 0) return serve_pipe(argv[2], argv[3]);
    Lock *lock = map_lock();
    if (lock == nullptr) {
        std::printf("no shared memory\n");
        return 1;
    }
    const std::uint32_t mark = own_mark();
    const std::uint32_t other_mark = mark ^ 0x5A5A5A5Au;
    if (std::strcmp(argv[1], "own-stale") == 0) {
        lock->depth = 3;
        const unsigned long long stale = tarvik::sim::lock_word(GetCurrentThreadId(), other_mark);
        lock->owner = stale;
        // The case is reached only if the word is there as the call begins.
        const bool set = lock->owner == stale && tarvik::sim::word_thread(stale) == GetCurrentThreadId();
        const int result = D0_On(0x378);
        std::printf("set %d D0_On %d word %llu depth %ld\n", set ? 1 : 0, result, lock->owner,
                    static_cast<long>(lock->depth));
        return 0;
    }
    if (argc < 3) return 2;
    if (std::strcmp(argv[1], "live") == 0) {
        std::printf("ready %lx\n", static_cast<unsigned long>(GetCurrentProcessId()));
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    DWORD thread = 0;
    if (std::strcmp(argv[1], "ended-word") == 0) {
        // Its handle stays open to the end: the thread's object and id linger.
        HANDLE ended = CreateThread(NULL, 0, quitter, NULL, 0, &thread);
        WaitForSingleObject(ended, INFINITE);
        lock->depth = 1;
        lock->owner = tarvik::sim::lock_word(thread, mark);
        std::printf("ready\n");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
        CloseHandle(ended);
        return 0;
    }
    CloseHandle(CreateThread(NULL, 0, sleeper, NULL, 0, &thread));
    const bool freed = std::strcmp(argv[1], "held-then-free") == 0;
    const bool held = freed || std::strcmp(argv[1], "held-word") == 0;
    lock->depth = 1;
    lock->taken_tick = GetTickCount() | 1;
    const unsigned long long word = tarvik::sim::lock_word(thread, held ? mark : other_mark);
    lock->owner = word;
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    if (freed) {
        InterlockedCompareExchange64(reinterpret_cast<volatile LONG64 *>(&lock->owner), 0, static_cast<LONG64>(word));
        std::printf("freed\n");
    }
    return 0;
}
