// Whether the port can be reached, and why not: the device opened by the
// program's own CreateFileA, one port read through tarvik.dll under the
// fault guard, and the driver's facts for the diagnosis in
// core/driver_facts.h.  tarvik.exe's probe and driver status, and the
// board's status bar, all ask here.
#ifndef TARVIK_COMMON_DIAGNOSIS_H
#define TARVIK_COMMON_DIAGNOSIS_H

#include <cstdint>
#include <string>

#include "core/driver_facts.h"

namespace cli {

// Whether \\.\giveio opens (with the DLL's own flags); when not, why in
// words, and the Windows error.
bool device_opens(std::string *reason, std::uint32_t *error);

// Every fact about the driver now.  `start_error` is an error just received
// from starting the driver, which wins over the service manager's record
// when that says all is well (0: none).
DriverFacts facts_now(std::uint32_t start_error = 0);

}  // namespace cli

#endif
