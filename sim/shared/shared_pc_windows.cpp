#include "shared_pc.h"
#include "takeover.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace tarvik {
namespace sim {

namespace {

// The mapping: the lock word first, then the state that it guards.  Both
// start as zero in new memory: the lock free, the state uninitialised.
struct Mapping {
    // The holder (takeover.h's lock_word: its thread and its process's
    // mark), 0 when free; taken and given up whole.
    volatile std::uint64_t owner;
    LONG depth;  // how often the owner holds it (touched by the owner only)
    std::uint32_t taken_tick;  // GetTickCount when the owner took it (0: not known)
    std::uint64_t takeovers;  // locks taken from a holder that had ended, or was not the one named
    // The last reset of a state that could not be used, kept for the next
    // tarvik command to say when the program that made it (a program of
    // the simulated DLL) could not: how many there were, how many were
    // said, who made the last, when (ms since 1601) and why.
    std::uint32_t resets, resets_said, reset_pid, reserved_0;
    std::uint64_t reset_time_ms;
    char reset_why[448];
    std::uint8_t reserved[16];
    SharedState state;
};
static_assert(offsetof(Mapping, state) == 512, "the same offsets in every build, 32-bit and 64-bit alike");

Mapping *g_mapping = nullptr;
// Why this process found the shared state unusable and reset it, once.
std::string g_warning;
// The file was shorter than the state when it was opened: it was cut off.
bool g_file_cut = false;
bool g_checked = false;  // the first lock in this process checked the state
bool g_taken_up = false;  // ... and took it up in this start of Windows (take_up)
std::uint64_t g_file_size = 0;

const char kName[] = "tarvik-simulated-pc-5";
MapFailure g_failure;  // why map_shared_pc could not map the memory
// The last lock this process could not have within the bound: the holder's
// word, when the wait for it began and when it ended; g_busy: the last lock
// asked for failed so.
volatile std::uint64_t g_busy_word = 0;
volatile DWORD g_busy_since = 0, g_busy_tick = 0;
volatile bool g_busy = false;

// UTF-16 to UTF-8: every path that goes into a message or JSON.
std::string utf8(const wchar_t *text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (n <= 1) return "";
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, NULL, NULL);
    return out;
}

void map_shared_pc() {
    // Backed by a file in the user's temporary folder, so that the state
    // outlasts the processes between two commands; while any process maps
    // it, every process sees the same memory through the name.  The folder
    // is found and the file opened by their UTF-16 names: a user name that
    // the ANSI code page cannot spell (José日本) is a folder like any other.
    wchar_t folder[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH - 32) {
        g_failure.error = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return;
    }
    std::wstring path(folder, n);
    for (const char *c = kName; *c != '\0'; ++c) path += static_cast<wchar_t>(*c);
    path += L".bin";
    g_failure.path = utf8(path.c_str());
    const auto failed = [&path]() {
        g_failure.error = GetLastError();
        g_failure.attributes = GetFileAttributesW(path.c_str());
    };
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        failed();
        return;
    }
    // A file that was there, and holds less than the state: cut off (a
    // file of 0 bytes too, which would otherwise pass for new memory).
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    const std::uint64_t size = sizeof(Mapping);
    LARGE_INTEGER existing;
    if (existed && GetFileSizeEx(file, &existing) && static_cast<std::uint64_t>(existing.QuadPart) < size) {
        g_file_cut = true;
        g_file_size = static_cast<std::uint64_t>(existing.QuadPart);
    }
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                        (std::string("Local\\") + kName).c_str());
    if (mapping == NULL) failed();
    CloseHandle(file);  // the mapping keeps the file open
    if (mapping == NULL) return;
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Mapping));
    if (view == NULL) {
        failed();
        CloseHandle(mapping);
        return;
    }
    // The mapping stays open for the life of the process.
    g_mapping = static_cast<Mapping *>(view);
    // The next 8,192 records (4,096 codes) cost no page fault when written:
    // about half a millisecond under Wine, once, before this process's
    // first port access.
    touch_trace_ahead(&g_mapping->state, 8192);
}

// Maps the memory once per process, whichever thread comes first; the others
// wait until it is done.  (An interlocked word: InitOnceExecuteOnce would do
// the same, but only from Vista on.)
volatile LONG g_map_state = 0;  // 0 not begun, 1 being mapped, 2 done

void map_once() {
    if (g_map_state == 2) return;
    if (InterlockedCompareExchange(&g_map_state, 1, 0) == 0) {
        map_shared_pc();
        InterlockedExchange(&g_map_state, 2);
        return;
    }
    while (g_map_state != 2) Sleep(0);
}

// This process's mark (takeover.h), found once.
std::uint32_t own_mark() {
    static const std::uint32_t mark = [] {
        FILETIME created, exited, kernel, user;
        std::uint64_t when = 0;
        if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
            when = static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
        }
        return process_mark(GetCurrentProcessId(), when);
    }();
    return mark;
}

// The id of the process that thread `thread` belongs to, through ntdll's
// NtQueryInformationThread (GetProcessIdOfThread came only with Vista); 0
// when it cannot be told.
DWORD process_of_thread(HANDLE thread) {
    struct BasicInformation {  // THREAD_BASIC_INFORMATION
        LONG exit_status;
        void *teb;
        void *process;  // CLIENT_ID: the process's id, then the thread's
        void *thread;
        ULONG_PTR affinity;
        LONG priority, base_priority;
    };
    typedef LONG(WINAPI * Query)(HANDLE, int, void *, ULONG, ULONG *);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    BasicInformation info;
    if (query == nullptr || query(thread, 0 /* ThreadBasicInformation */, &info, sizeof info, NULL) < 0) return 0;
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.process));
}

// The mark of process `pid`, 0 when it cannot be asked.
std::uint32_t mark_of_process(DWORD pid) {
    if (pid == 0) return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process == NULL) process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION, Vista on */, FALSE, pid);
    if (process == NULL) return 0;
    FILETIME created, exited, kernel, user;
    std::uint32_t mark = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        mark = process_mark(pid, static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
    }
    CloseHandle(process);
    return mark;
}

// Whether the holder that `word` names still holds the lock (takeover.h
// decides from the answers).
bool holder_still_holds(std::uint64_t word) {
    static const bool vista_on = LOBYTE(LOWORD(GetVersion())) >= 6;
    return holder_runs(word, vista_on, [word](std::uint32_t right) {
        ThreadOpen attempt;
        HANDLE thread = OpenThread(right, FALSE, word_thread(word));
        attempt.opened = thread != NULL;
        if (thread == NULL) {
            attempt.error = GetLastError();
            return attempt;
        }
        DWORD code = 0;
        attempt.exit_code_read = GetExitCodeThread(thread, &code) != 0;
        attempt.exit_code = code;
        attempt.process_mark = mark_of_process(process_of_thread(thread));
        CloseHandle(thread);
        return attempt;
    });
}

std::uint64_t compare_exchange(volatile std::uint64_t *word, std::uint64_t desired, std::uint64_t expected) {
    std::uint64_t seen = expected;
    __atomic_compare_exchange_n(word, &seen, desired, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    return seen;
}

std::uint64_t wall_ms() {
    FILETIME wall;
    GetSystemTimeAsFileTime(&wall);
    return (static_cast<std::uint64_t>(wall.dwHighDateTime) << 32 | wall.dwLowDateTime) / 10000;
}

const char kLost[] = ": it was reset to the power-on state, and what it held (the driver switch, the plug, the pins "
                     "driven, the base and the trace) is lost";

// A reset, said by this process and kept in the mapping for any other to
// say (called with the lock held).
void warn_reset(Mapping *m, const std::string &problem) {
    if (g_warning.empty()) g_warning = "the simulated PC's state could not be used (" + problem + ")" + kLost;
    ++m->resets;
    m->reset_pid = GetCurrentProcessId();
    m->reset_time_ms = wall_ms();
    const std::size_t n = problem.size() < sizeof m->reset_why - 1 ? problem.size() : sizeof m->reset_why - 1;
    for (std::size_t i = 0; i < n; ++i) m->reset_why[i] = problem[i];
    m->reset_why[n] = '\0';
}

// When this start of Windows began: the wall clock less the performance
// counter (`now_ns`), which counts from the start, in milliseconds since
// 1601; and the start as Windows reports it (SystemTimeOfDayInformation,
// whose BootTime less BootTimeBias no setting of the clock moves), in
// seconds, its low 32 bits.
BootMark boot_mark(std::uint64_t now_ns) {
    FILETIME wall;
    GetSystemTimeAsFileTime(&wall);
    const std::uint64_t wall_ms = (static_cast<std::uint64_t>(wall.dwHighDateTime) << 32 | wall.dwLowDateTime) / 10000;
    BootMark mark(wall_ms - now_ns / 1000000, 0);
    struct TimeOfDay {  // SYSTEM_TIMEOFDAY_INFORMATION
        std::uint64_t boot_time, current_time, time_zone_bias;
        ULONG time_zone_id, reserved;
        std::uint64_t boot_time_bias, sleep_time_bias;
    } info = {};
    typedef LONG(WINAPI * Query)(int, void *, ULONG, ULONG *);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    ULONG got = 0;
    if (query != nullptr && query(3 /* SystemTimeOfDayInformation */, &info, sizeof info, &got) >= 0 &&
        got >= offsetof(TimeOfDay, time_zone_bias) && info.boot_time != 0) {
        const std::uint64_t bias = got >= offsetof(TimeOfDay, sleep_time_bias) ? info.boot_time_bias : 0;
        const std::uint32_t seconds = static_cast<std::uint32_t>((info.boot_time - bias) / 10000000);
        mark.reported_s = seconds == 0 ? 1 : seconds;
    }
    return mark;
}

// Checks the state as this process takes the lock (the first time in
// full), resets what cannot be used and takes the state up in this start
// of Windows.
void check_state(Mapping *m) {
    // New memory is all zero: the first process to take the lock sets up
    // the power-on state.  Memory that holds something else, or a file that
    // was cut short, is never used: it is reset, and the reason kept for
    // shared_pc_warning.
    if (g_checked) {
        // Checked in full before: only what another program may have done
        // since (a program of another layout set it up afresh) is looked at
        // again, and said as the first check says it.
        if (m->state.magic != SharedState::kMagic || m->state.version != SharedState::kVersion) {
            const std::string problem = check_shared_state(m->state);
            reset(&m->state);
            warn_reset(m, problem);
        }
    } else if (is_blank(m->state) && !g_file_cut) {
        g_checked = true;
        reset(&m->state);
    } else {
        g_checked = true;
        std::string problem = check_shared_state(m->state);
        if (g_file_cut) {
            problem = "its file was " + std::to_string(g_file_size) + " bytes long, not " +
                      std::to_string(sizeof(Mapping));
        }
        g_file_cut = false;
        if (!problem.empty()) {
            reset(&m->state);
            warn_reset(m, problem);
        }
    }
    // A state of another start of Windows starts a new trace; one just
    // reset takes its time base from whoever uses it first.
    if (!g_taken_up || m->state.boot_ms == 0) {
        const std::uint64_t now = monotonic_ns();
        const std::string why = take_up(&m->state, boot_mark(now), now);
        if (!why.empty() && g_warning.empty()) {
            g_warning = "the simulated PC's trace was started again (" + why + "); the pins keep their levels";
        }
        g_taken_up = true;
    }
}

}  // namespace

SharedState *lock_shared_pc() {
    map_once();
    Mapping *m = g_mapping;
    if (m == nullptr) return nullptr;
    const std::uint64_t self = lock_word(GetCurrentThreadId(), own_mark());
    if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) == self) {
        ++m->depth;  // held already, by this thread of this process
        return &m->state;
    }
    std::uint64_t held_by = 0;
    DWORD waiting_since = 0;
    for (unsigned attempt = 0;; ++attempt) {
        const std::uint64_t owner = compare_exchange(&m->owner, self, 0);
        if (owner == 0) break;
        if (attempt < 64) {
            YieldProcessor();
            continue;
        }
        if (owner != held_by) {  // another holder: its wait starts now
            held_by = owner;
            waiting_since = GetTickCount();
            // The holder this process waited the whole bound for a moment
            // ago: the call fails at once (an export's nested locks, and the
            // calls that follow it, are not each kept waiting).
            if (owner == g_busy_word && waiting_since - g_busy_tick < kLongestLockWaitMs) {
                g_busy = true;
                return nullptr;
            }
        }
        // Every so often, see whether the holder is still the one named, and
        // still runs: one that ended, or is not the one named, is taken over.
        if (attempt % 64 == 0) {
            if (!holder_still_holds(owner) && compare_exchange(&m->owner, self, owner) == owner) {
                __atomic_fetch_add(&m->takeovers, 1, __ATOMIC_RELAXED);
                break;
            }
            // A holder that runs is never taken from, however slow (stopped
            // in a debugger, blocked, starved): past the bound the call
            // fails, and the state is left as the holder has it.
            if (GetTickCount() - waiting_since >= kLongestLockWaitMs) {
                g_busy_word = owner;
                g_busy_tick = GetTickCount();
                g_busy_since = waiting_since;
                g_busy = true;
                return nullptr;
            }
        }
        SwitchToThread();
    }
    g_busy = false;
    m->depth = 1;
    m->taken_tick = GetTickCount() | 1;
    check_state(m);
    return &m->state;
}

void unlock_shared_pc() {
    Mapping *m = g_mapping;
    if (m == nullptr || __atomic_load_n(&m->owner, __ATOMIC_RELAXED) != lock_word(GetCurrentThreadId(), own_mark())) {
        return;
    }
    if (--m->depth == 0) __atomic_store_n(&m->owner, std::uint64_t(0), __ATOMIC_RELEASE);
}

unsigned lock_depth_here() {
    Mapping *m = g_mapping;
    if (m == nullptr || __atomic_load_n(&m->owner, __ATOMIC_RELAXED) != lock_word(GetCurrentThreadId(), own_mark())) {
        return 0;
    }
    return static_cast<unsigned>(m->depth);
}

std::uint64_t monotonic_ns() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    const std::uint64_t hz = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / hz * 1000000000ull + ticks % hz * 1000000000ull / hz;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

MapFailure shared_pc_holder() {
    map_once();
    MapFailure f = g_failure;
    Mapping *m = g_mapping;
    if (m == nullptr) return f;
    const std::uint64_t word = __atomic_load_n(&m->owner, __ATOMIC_ACQUIRE);
    if (word == 0 || word == lock_word(GetCurrentThreadId(), own_mark()) || !holder_still_holds(word)) return f;
    f.busy = true;
    f.holder_thread = word_thread(word);
    const std::uint32_t taken = m->taken_tick;
    f.held_ms = taken != 0 ? GetTickCount() - taken : 0;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, word_thread(word));
    if (thread != NULL) {
        f.holder_pid = process_of_thread(thread);
        CloseHandle(thread);
    }
    return f;
}

MapFailure shared_pc_failure() {
    map_once();
    MapFailure f = g_failure;
    if (g_mapping != nullptr && g_busy) {
        const std::uint64_t word = g_busy_word;
        f.busy = true;
        f.holder_thread = word_thread(word);
        const std::uint32_t taken = g_mapping->taken_tick;
        f.held_ms = GetTickCount() - (taken != 0 && g_busy_word == g_mapping->owner ? taken : g_busy_since);
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, word_thread(word));
        if (thread != NULL) {
            f.holder_pid = process_of_thread(thread);
            CloseHandle(thread);
        }
    }
    return f;
}

std::string shared_pc_warning() {
    std::string w;
    w.swap(g_warning);
    Mapping *m = g_mapping;
    if (m == nullptr || lock_depth_here() == 0) return w;
    // A reset made by a program that could not say it (one of the
    // simulated DLL), said here once.
    if (w.empty() && m->resets != m->resets_said) {
        SYSTEMTIME when;
        FILETIME at;
        const std::uint64_t t = m->reset_time_ms * 10000;
        at.dwLowDateTime = static_cast<DWORD>(t);
        at.dwHighDateTime = static_cast<DWORD>(t >> 32);
        std::string stamp;
        if (FileTimeToSystemTime(&at, &when)) {
            // (by hand: the simulated DLL imports nothing but kernel32 and msvcrt)
            const auto two = [](unsigned v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
            stamp = " at " + std::to_string(when.wYear) + "-" + two(when.wMonth) + "-" + two(when.wDay) + " " +
                    two(when.wHour) + ":" + two(when.wMinute) + ":" + two(when.wSecond) + " UTC";
        }
        char why[sizeof m->reset_why];
        for (std::size_t i = 0; i < sizeof why; ++i) why[i] = m->reset_why[i];
        why[sizeof why - 1] = '\0';
        w = "process " + std::to_string(m->reset_pid) + " found the simulated PC's state unusable" + stamp + " (" +
            why + ")" + kLost;
    }
    m->resets_said = m->resets;
    return w;
}

}  // namespace sim
}  // namespace tarvik
