#include "timer.h"

#include <windows.h>

#include "core/timing.h"
#include "windows/console.h"

namespace cli {
namespace timer {

namespace {

typedef UINT(WINAPI *TimePeriod)(UINT);
typedef LONG(WINAPI *QueryTimerResolution)(ULONG *, ULONG *, ULONG *);

TimePeriod winmm(const char *name) {
    static HMODULE module = LoadLibraryA("winmm.dll");
    return module == NULL ? nullptr
                          : reinterpret_cast<TimePeriod>(reinterpret_cast<void *>(GetProcAddress(module, name)));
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
    static const QueryTimerResolution query = reinterpret_cast<QueryTimerResolution>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryTimerResolution")));
    ULONG coarsest = 0, finest = 0, current = 0;
    if (query == nullptr || query(&coarsest, &finest, &current) != 0 || current == 0) return 15625000;
    return static_cast<std::int64_t>(current) * 100;
}

FineResolution::FineResolution() {
    const TimePeriod begin = winmm("timeBeginPeriod");
    raised_ = begin != nullptr && begin(1) == 0;  // TIMERR_NOERROR
}

FineResolution::~FineResolution() {
    const TimePeriod end = winmm("timeEndPeriod");
    if (raised_ && end != nullptr) end(1);
}

RaisedPriority::RaisedPriority() : previous_(GetThreadPriority(GetCurrentThread())) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

RaisedPriority::~RaisedPriority() { SetThreadPriority(GetCurrentThread(), previous_); }

bool wait_until(std::int64_t deadline_ns, bool precise, bool interruptible) {
    const std::int64_t resolution = precise ? resolution_ns() : 0;
    for (;;) {
        const std::int64_t left = deadline_ns - now_ns();
        const WaitStep step = precise ? next_wait(left, resolution) : next_coarse_wait(left);
        switch (step.kind) {
            case WaitStep::kDone: return true;
            case WaitStep::kSleep:
                if (interruptible) {
                    if (console::sleep_or_interrupted(step.sleep_ms)) return false;
                } else {
                    Sleep(step.sleep_ms);
                }
                break;
            case WaitStep::kSpin:
                if (interruptible && console::interrupted()) return false;
                YieldProcessor();
                break;
        }
    }
}

bool wait_until_or_stopped(std::int64_t deadline_ns, void *stop) {
    for (;;) {
        const WaitStep step = next_coarse_wait(deadline_ns - now_ns());
        const DWORD ms = step.kind == WaitStep::kDone ? 0 : step.sleep_ms;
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
