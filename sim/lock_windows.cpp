/*
 * Keeps a CRITICAL_SECTION in the Lock's raw storage_, initialised before use and deleted at the
 * end; its owning thread may enter it again, which std::mutex in lock_posix.cpp does not allow.
 */
#include "lock.h"

#include <windows.h>

#include <new>

namespace tarvik {
namespace sim {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock), "the lock's storage holds a critical section");

namespace {
CRITICAL_SECTION *section(unsigned char *storage) { return reinterpret_cast<CRITICAL_SECTION *>(storage); }
}  // namespace

Lock::Lock() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }
Lock::~Lock() { DeleteCriticalSection(section(storage_)); }
void Lock::lock() { EnterCriticalSection(section(storage_)); }
void Lock::unlock() { LeaveCriticalSection(section(storage_)); }

}  // namespace sim
}  // namespace tarvik
