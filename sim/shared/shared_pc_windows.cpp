#include "shared_pc.h"
#include "takeover.h"

#include <windows.h>

#include <string>

namespace tarvik {
namespace sim {

namespace {

// The mapping: the lock word first, then the state that it guards.  Both
// start as zero in new memory: the lock free, the state uninitialised.
struct Mapping {
    volatile LONG owner;  // the holding thread's id, 0 when free
    LONG depth;           // how often the owner holds it (touched by the owner only)
    std::uint32_t reserved[14];
    SharedState state;
};

Mapping *g_mapping = nullptr;
// Why this process found the shared state unusable and reset it, once.
std::string g_warning;
// The file was shorter than the state when it was opened: it was cut off.
bool g_file_cut = false;
bool g_checked = false;  // the first lock in this process checked the state
std::uint64_t g_file_size = 0;

const char kName[] = "tarvik-simulated-pc-3";

void map_shared_pc() {
    // Backed by a file in the user's temporary folder, so that the state
    // outlasts the processes between two commands; while any process maps
    // it, every process sees the same memory through the name.
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH - 32) return;
    const std::string path = std::string(folder) + kName + ".bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::uint64_t size = sizeof(Mapping);
    LARGE_INTEGER existing;
    if (GetFileSizeEx(file, &existing) && existing.QuadPart > 0 &&
        static_cast<std::uint64_t>(existing.QuadPart) < size) {
        g_file_cut = true;
        g_file_size = static_cast<std::uint64_t>(existing.QuadPart);
    }
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                        (std::string("Local\\") + kName).c_str());
    CloseHandle(file);  // the mapping keeps the file open
    if (mapping == NULL) return;
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Mapping));
    if (view == NULL) {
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

// Whether thread `id` still runs (takeover.h decides from the answers).
bool thread_runs(DWORD id) {
    return holder_runs([id](std::uint32_t right) {
        ThreadOpen attempt;
        HANDLE thread = OpenThread(right, FALSE, id);
        attempt.opened = thread != NULL;
        if (thread == NULL) {
            attempt.error = GetLastError();
            return attempt;
        }
        DWORD code = 0;
        attempt.still_active = GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
        CloseHandle(thread);
        return attempt;
    });
}

}  // namespace

SharedState *lock_shared_pc() {
    map_once();
    Mapping *m = g_mapping;
    if (m == nullptr) return nullptr;
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    if (m->owner == self) {
        ++m->depth;  // held already, by this thread
        return &m->state;
    }
    for (unsigned attempt = 0;; ++attempt) {
        const LONG owner = InterlockedCompareExchange(&m->owner, self, 0);
        if (owner == 0) break;
        if (attempt < 64) {
            YieldProcessor();
        } else {
            // Every so often, see whether the holder has ended.
            if (attempt % 64 == 0 && !thread_runs(static_cast<DWORD>(owner)) &&
                InterlockedCompareExchange(&m->owner, self, owner) == owner) {
                break;
            }
            SwitchToThread();
        }
    }
    m->depth = 1;
    // New memory is all zero: the first process to take the lock sets up
    // the power-on state.  Memory that holds something else, or a file that
    // was cut short, is never used: it is reset, and the reason kept for
    // shared_pc_warning.
    if (g_checked) {
        if (m->state.magic != SharedState::kMagic || m->state.version != SharedState::kVersion) reset(&m->state);
    } else if (is_blank(m->state) && !g_file_cut) {
        g_checked = true;
        reset(&m->state);
    } else {
        g_checked = true;
        std::string problem = check_shared_state(m->state);
        if (problem.empty() && g_file_cut) {
            problem = "its file was " + std::to_string(g_file_size) + " bytes long, not " +
                      std::to_string(sizeof(Mapping));
        }
        g_file_cut = false;
        if (!problem.empty()) {
            reset(&m->state);
            g_warning = problem;
        }
    }
    return &m->state;
}

void unlock_shared_pc() {
    Mapping *m = g_mapping;
    if (m == nullptr || m->owner != static_cast<LONG>(GetCurrentThreadId())) return;
    if (--m->depth == 0) InterlockedExchange(&m->owner, 0);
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

std::string shared_pc_warning() {
    std::string w;
    w.swap(g_warning);
    return w;
}

}  // namespace sim
}  // namespace tarvik
