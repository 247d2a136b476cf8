/*
 * Tests two separate things, whether the giveio device opens and whether a port read gets through,
 * and joins the answers to the driver facts. facts_now calls device_opens first and hands its
 * verdict to driver_system::gather, then loads the library and, if that gave no problem text,
 * tries one port read through it.
 */
#include "diagnosis.h"

#include <windows.h>

#include "windows/console.h"
#include "windows/driver_system.h"
#include "windows/library.h"
#include "windows/text.h"

namespace cli {

bool device_opens(std::string *reason, std::uint32_t *error) {
    HANDLE h = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h != INVALID_HANDLE_VALUE) {
        // Closed at once, because the device is opened without sharing: a handle kept here could
        // make the library's own open fail.
        CloseHandle(h);
        *error = 0;
        return true;
    }
    *error = GetLastError();
    switch (*error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            *reason = "the device \\\\.\\giveio does not exist: the driver is not installed, "
                      "or not started";
            break;
        case ERROR_ACCESS_DENIED:
            *reason = "access to \\\\.\\giveio was denied: the driver refused the open, or "
                      "security software blocks it";
            break;
        case ERROR_SHARING_VIOLATION:
            *reason = "\\\\.\\giveio is held open by another process, and it opens without "
                      "sharing (Windows error 32)";
            break;
        default:
            *reason = "opening \\\\.\\giveio failed with " + windows_error_text(*error);
    }
    return false;
}

// The device is tried by the program's own open and, when it opens, one
// port read through tarvik.dll under the fault guard: whether the device
// opens is not whether the port can be reached.
DriverFacts facts_now(std::uint32_t start_error) {
    std::uint32_t open_error = 0;
    std::string reason;
    const bool opens = device_opens(&reason, &open_error);
    DriverFacts f = driver_system::gather(opens, reason);
    f.open_error = open_error;
    f.library.path = program_folder() + "tarvik.dll";
    f.library.problem = load_library();
    if (f.library.problem.empty()) {
        f.library.simulated = lib().simulated;
        // A simulated library reads no real port, so its answer would prove nothing; port_access
        // then keeps its initial value, as it does when the device did not open.
        if (opens && !f.library.simulated) {
            bool faulted = false;
            console::guarded_port_read(lib().Read_Port_Bit, 0x378, &faulted);
            f.port_access = faulted ? Setting::kOff : Setting::kOn;
        }
    }
    // The service's own record wins when it holds an error: start_error 5 beside a recorded 31
    // leaves 31, while beside a recorded 0 it gives 5 with its text.
    if (start_error != 0 && f.service.exit_code == 0) {
        f.service.exit_code = start_error;
        f.service.exit_text = windows_message(start_error);
    }
    return f;
}

}  // namespace cli
