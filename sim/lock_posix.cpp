/*
 * Builds a std::mutex by placement new in the Lock's raw storage_, so the destructor must end its
 * life by hand and later access goes through std::launder.
 */
#include "lock.h"

#include <mutex>
#include <new>

namespace tarvik {
namespace sim {

static_assert(sizeof(std::mutex) <= sizeof(Lock), "the lock's storage holds a std::mutex");

namespace {
std::mutex *mutex(unsigned char *storage) { return std::launder(reinterpret_cast<std::mutex *>(storage)); }
}  // namespace

Lock::Lock() { new (storage_) std::mutex; }
Lock::~Lock() { mutex(storage_)->~mutex(); }
void Lock::lock() { mutex(storage_)->lock(); }
void Lock::unlock() { mutex(storage_)->unlock(); }

}  // namespace sim
}  // namespace tarvik
