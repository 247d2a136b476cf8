#include "timer.h"

#include <windows.h>

#include "core/timing.h"
#include "windows/console.h"

namespace cli {
namespace timer {

namespace {

typedef LONG(WINAPI *QueryTimerResolution)(ULONG *, ULONG *, ULONG *);
typedef LONG(WINAPI *SetTimerResolution)(ULONG, BOOLEAN, ULONG *);

// ntdll's own, which every Windows NT has: no winmm.dll (and the dozen DLLs
// it brings) for the timer resolution.
template <typename F>
F ntdll(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// How late this process's sleeps end, learned as they are made.
SleepLateness &lateness() {
    static SleepLateness learned(15625000);
    return learned;
}

// A sleep of `ns`: a waitable timer, in 100 ns units, so that where
// Windows can wake the thread sooner than a whole millisecond (Wine, and
// the timer's own ticks) it does.  Returns false at once when `stop` (an
// event, or NULL) is set.
bool sleep_ns(std::int64_t ns, HANDLE stop) {
    static HANDLE timer = CreateWaitableTimerW(NULL, TRUE, NULL);
    const std::int64_t start = now_ns();
    HANDLE handles[2] = {timer, stop};
    const DWORD count = handles[1] != NULL ? 2 : 1;
    LARGE_INTEGER due;
    due.QuadPart = -(ns / 100);  // relative
    if (timer == NULL || !SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) {
        if (count == 2) return WaitForSingleObject(handles[1], static_cast<DWORD>(ns / 1000000)) != WAIT_OBJECT_0;
        Sleep(static_cast<DWORD>(ns / 1000000));
        return true;
    }
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
        CancelWaitableTimer(timer);
        return false;
    }
    lateness().add(ns, now_ns() - start);
    return true;
}

}  // namespace

std::int64_t now_ns() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    const std::int64_t ticks = static_cast<std::int64_t>(t.QuadPart);
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

std::int64_t resolution_ns() {
    // NtQueryTimerResolution gives the coarsest, the finest and the current
    // resolution, in 100 ns units; without it, assume Windows' default.
    static const QueryTimerResolution query = ntdll<QueryTimerResolution>("NtQueryTimerResolution");
    ULONG coarsest = 0, finest = 0, current = 0;
    if (query == nullptr || query(&coarsest, &finest, &current) != 0 || current == 0) return 15625000;
    return static_cast<std::int64_t>(current) * 100;
}

FineResolution::FineResolution() {
    static const SetTimerResolution set = ntdll<SetTimerResolution>("NtSetTimerResolution");
    ULONG actual = 0;
    raised_ = set != nullptr && set(10000, TRUE, &actual) == 0;  // 1 ms, in 100 ns units
}

FineResolution::~FineResolution() {
    static const SetTimerResolution set = ntdll<SetTimerResolution>("NtSetTimerResolution");
    ULONG actual = 0;
    if (raised_ && set != nullptr) set(10000, FALSE, &actual);
}

RaisedPriority::RaisedPriority() : previous_(GetThreadPriority(GetCurrentThread())) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

RaisedPriority::~RaisedPriority() { SetThreadPriority(GetCurrentThread(), previous_); }

namespace {

// Waits as wait_until does, ending at once when `stop` is set and
// `stopped` says so.
bool wait(std::int64_t deadline_ns, bool precise, HANDLE stop, bool (*stopped)()) {
    const bool interruptible = stopped != nullptr;
    if (precise) lateness().set_resolution(resolution_ns());
    for (;;) {
        const std::int64_t left = deadline_ns - now_ns();
        const WaitStep step = precise ? next_wait(left, lateness().bound_ns()) : next_coarse_wait(left);
        switch (step.kind) {
            case WaitStep::kDone: return true;
            case WaitStep::kSleep:
                if (precise) {
                    if (!sleep_ns(step.sleep_ns, stop) || (interruptible && stopped())) return false;
                } else if (interruptible) {
                    if (console::sleep_or_interrupted(step.sleep_ms())) return false;
                } else {
                    Sleep(step.sleep_ms());
                }
                break;
            case WaitStep::kSpin:
                if (interruptible && stopped()) return false;
                YieldProcessor();
                break;
        }
    }
}

}  // namespace

bool wait_until(std::int64_t deadline_ns, bool precise, bool interruptible) {
    return wait(deadline_ns, precise, interruptible ? static_cast<HANDLE>(console::interrupt_event()) : NULL,
                interruptible ? console::interrupted : nullptr);
}

bool wait_until_or_urgent(std::int64_t deadline_ns) {
    return wait(deadline_ns, true, static_cast<HANDLE>(console::urgent_event()), console::urgent);
}

bool wait_until_or_stopped(std::int64_t deadline_ns, void *stop) {
    for (;;) {
        const WaitStep step = next_coarse_wait(deadline_ns - now_ns());
        const DWORD ms = step.kind == WaitStep::kDone ? 0 : step.sleep_ms();
        if (WaitForSingleObject(static_cast<HANDLE>(stop), ms) == WAIT_OBJECT_0) return false;
        if (step.kind == WaitStep::kDone) return true;
    }
}

double cpu_time_us() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto us = [](const FILETIME &t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10;
    };
    return us(kernel) + us(user);
}

}  // namespace timer
}  // namespace cli
