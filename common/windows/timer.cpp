#include "timer.h"

#include <windows.h>

#include <algorithm>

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

typedef LONG(WINAPI *DelayExecution)(BOOLEAN, LARGE_INTEGER *);

// A sleep of `ns`: ntdll's NtDelayExecution, in 100 ns units, not alertable.
// Windows ends it at a tick of the timer; Wine sleeps it in its own
// process, to the microsecond, where a wait on a timer or an event is
// ended by its server only at a whole millisecond (up to 1 ms late).  It
// cannot be woken early, so the core makes no sleep longer than
// kLongestSleepNs and the caller looks at Ctrl+C after each.
void delay_ns(std::int64_t ns) {
    static const DelayExecution delay = ntdll<DelayExecution>("NtDelayExecution");
    LARGE_INTEGER relative;
    relative.QuadPart = -(ns / 100);
    if (delay == nullptr || delay(FALSE, &relative) != 0) Sleep(static_cast<DWORD>((ns + 999999) / 1000000));
}

// The same, its lateness learned.
void sleep_ns(std::int64_t ns) {
    const std::int64_t start = now_ns();
    delay_ns(ns);
    lateness().add(ns, now_ns() - start);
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

// Waits as wait_until does; `stopped`, when given, is looked at after each
// sleep and while spinning, and ends the wait.
bool wait(std::int64_t deadline_ns, bool precise, bool (*stopped)()) {
    const bool interruptible = stopped != nullptr;
    if (precise) lateness().set_resolution(resolution_ns());
    // The bound and the spin's limit change only with a sleep made: found
    // once, and again after each sleep, never on every pass of the spin.
    std::int64_t late = precise ? lateness().bound_ns() : 0;
    std::int64_t spin_limit = precise ? lateness().spin_limit_ns() : 0;
    for (;;) {
        const std::int64_t left = deadline_ns - now_ns();
        const WaitStep step = precise ? next_wait(left, late, spin_limit) : next_coarse_wait(left);
        switch (step.kind) {
            case WaitStep::kDone: return true;
            case WaitStep::kSleep:
                if (precise) {
                    sleep_ns(step.sleep_ns);
                    late = lateness().bound_ns();
                    spin_limit = lateness().spin_limit_ns();
                    if (interruptible && stopped()) return false;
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
    return wait(deadline_ns, precise, interruptible ? console::interrupted : nullptr);
}

bool wait_until_or_urgent(std::int64_t deadline_ns) { return wait(deadline_ns, true, console::urgent); }

bool wait_until_or_stopped(std::int64_t deadline_ns, bool (*stopped)()) {
    for (;;) {
        if (stopped()) return false;
        const std::int64_t left = deadline_ns - now_ns();
        if (left <= 0) return true;
        delay_ns(std::min(left, kLongestSleepNs));
    }
}

}  // namespace timer
}  // namespace cli
