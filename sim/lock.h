// A plain mutual-exclusion lock for the simulated machine, and its guard.
// One file per platform: lock_windows.cpp is a critical section, which every
// Windows from NT 4 has (the Windows programs are built with the win32
// thread model, without winpthread, whose waits import Vista's
// GetTickCount64, and without std::mutex); lock_posix.cpp is std::mutex.
#ifndef TARVIK_SIM_LOCK_H
#define TARVIK_SIM_LOCK_H

namespace tarvik {
namespace sim {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    void lock();
    void unlock();

private:
    // The platform's lock lives here: a CRITICAL_SECTION (24 bytes on
    // 32-bit Windows, 40 on 64-bit) or a std::mutex (40 bytes with glibc).
    alignas(8) unsigned char storage_[sizeof(void *) == 8 ? 64 : 40];
};

// Holds a Lock for the life of a scope.
class Held {
public:
    explicit Held(Lock &lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    Lock &lock_;
};

}  // namespace sim
}  // namespace tarvik

#endif
