#include "shared_pc.h"

#include <windows.h>

#include <string>

namespace tarvik {
namespace sim {

namespace {

HANDLE g_mutex = NULL;
SharedState *g_state = nullptr;

BOOL CALLBACK map_once(PINIT_ONCE, PVOID, PVOID *) {
    HANDLE mutex = CreateMutexA(NULL, FALSE, "Local\\tarvik-simulated-pc-2-lock");
    if (mutex == NULL) return TRUE;
    // Backed by a file in the user's temporary folder, so that the state
    // outlasts the processes between two commands; while any process maps
    // it, every process sees the same memory through the name.
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH - 32) {
        CloseHandle(mutex);
        return TRUE;
    }
    const std::string path = std::string(folder) + "tarvik-simulated-pc-2.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        CloseHandle(mutex);
        return TRUE;
    }
    const std::uint64_t size = sizeof(SharedState);
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                        "Local\\tarvik-simulated-pc-2");
    CloseHandle(file);  // the mapping keeps the file open
    if (mapping == NULL) {
        CloseHandle(mutex);
        return TRUE;
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState));
    if (view == NULL) {
        CloseHandle(mapping);
        CloseHandle(mutex);
        return TRUE;
    }
    // The mapping and the mutex stay open for the life of the process.
    g_mutex = mutex;
    g_state = static_cast<SharedState *>(view);
    return TRUE;
}

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

}  // namespace

SharedPcLock::SharedPcLock() {
    InitOnceExecuteOnce(&g_once, map_once, NULL, NULL);
    if (g_state == nullptr) return;
    const DWORD wait = WaitForSingleObject(g_mutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return;
    // New memory is all zero: the first process to take the lock sets up
    // the power-on state.
    if (!is_initialised(*g_state)) reset(g_state);
    state_ = g_state;
}

SharedPcLock::~SharedPcLock() {
    if (state_ != nullptr) ReleaseMutex(g_mutex);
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

}  // namespace sim
}  // namespace tarvik
