// Runs a loaded tarvik.dll against a simulated machine, on Windows or Wine:
//   - the DLL's imports of CreateFileA and CloseHandle are replaced, so that
//     every open and close is recorded and, in simulated mode, decided by
//     the machine;
//   - a vectored exception handler emulates the byte-wide IN and OUT
//     instructions that user mode may not execute, anywhere in the process,
//     by reading or writing the machine's port bus.
// Used by the Windows tests, the benchmark and `tarvik --simulate`.
#ifndef TARVIK_SIM_WIN32_EMULATOR_H
#define TARVIK_SIM_WIN32_EMULATOR_H

#include <windows.h>

#include <string>

#include "machine.h"

namespace tarvik {
namespace sim {
namespace win32 {

enum class Opens {
    kSimulated,  // the machine decides whether the device opens
    kReal,       // the real CreateFileA/CloseHandle run; the machine records
};

// Points the emulation at `machine` (installing it as the current machine),
// patches `module`'s imports and installs the exception handler, which
// serves the IN/OUT instructions of the whole process.  May be
// called again to patch a further module or switch machines.  Returns false
// and says why in *error when the module lacks the imports.
bool attach(HMODULE module, Machine &machine, Opens opens, std::string *error);

// Switches between simulated and real opens for every patched module.
void set_opens(Opens opens);

}  // namespace win32
}  // namespace sim
}  // namespace tarvik

#endif
