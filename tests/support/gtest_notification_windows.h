// GoogleTest's Notification for the win32 thread model, which has no
// std::mutex or std::condition_variable: a manual-reset event.  GoogleTest
// takes a Notification of its own where GTEST_HAS_NOTIFICATION_ is set (its
// documented customisation point); tests/CMakeLists.txt includes this file
// first in every C++ file of the Windows tests and of GoogleTest itself.
#ifndef TARVIK_GTEST_NOTIFICATION_WINDOWS_H
#define TARVIK_GTEST_NOTIFICATION_WINDOWS_H

#define GTEST_HAS_NOTIFICATION_ 1

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(NULL, TRUE, FALSE, NULL)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif
