// The Windows level: the exports come from the loaded tarvik.dll through
// GetProcAddress, and its device opens and port instructions go to the
// emulator.  Stdout is captured by stdout_capture.cpp.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "emulator.h"
#include "rig.h"
#include "windows_rig.h"

namespace {

// Failure here aborts the whole program instead of failing one test, because no test at this level
// can run without the DLL and the emulator attached to it.
HMODULE load_library() {
    HMODULE dll = LoadLibraryA("tarvik.dll");
    if (dll == NULL) {
        std::fprintf(stderr, "cannot load tarvik.dll (error %lu)\n", GetLastError());
        std::abort();
    }
    // attach takes a Machine by reference; static storage keeps this one alive after the function
    // returns.
    static tarvik::sim::Machine idle;
    std::string error;
    if (!tarvik::sim::win32::attach(dll, idle, tarvik::sim::win32::Opens::kSimulated, &error)) {
        std::fprintf(stderr, "cannot attach the emulator: %s\n", error.c_str());
        std::abort();
    }
    // No machine is left installed once loading is done, so idle does not stand in for a test's
    // own machine.
    tarvik::sim::Machine::install(nullptr);
    return dll;
}

// Function is deduced from the field being filled, so the cast takes that field's exact signature.
// The step through void * avoids the compiler's warning about casts between unlike function types.
template <typename Function>
void find(Function &function, const char *name) {
    FARPROC address = GetProcAddress(rig::module(), name);
    if (address == NULL) {
        std::fprintf(stderr, "tarvik.dll does not export %s\n", name);
        std::abort();
    }
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(address));
}

Exports load_exports() {
    Exports lib;
// The field and the looked-up export share one spelling through #name; ordinal and args are not
// needed at this level.
#define TARVIK_EXPORT(name, ordinal, args) find(lib.name, #name);
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    return lib;
}

// The loaded DLL's headers, by relative virtual address.
template <typename T>
const T *at(DWORD rva) {
    // A module handle is the address where the image is mapped, so adding a relative virtual
    // address gives a usable pointer without translating file offsets.
    return reinterpret_cast<const T *>(reinterpret_cast<const BYTE *>(rig::module()) + rva);
}

const IMAGE_DATA_DIRECTORY &directory(int index) {
    const IMAGE_DOS_HEADER *dos = at<IMAGE_DOS_HEADER>(0);
    return at<IMAGE_NT_HEADERS>(dos->e_lfanew)->OptionalHeader.DataDirectory[index];
}

}  // namespace

namespace rig {

std::map<unsigned, std::string> export_directory() {
    const IMAGE_EXPORT_DIRECTORY *dir =
        at<IMAGE_EXPORT_DIRECTORY>(directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    const DWORD *names = at<DWORD>(dir->AddressOfNames);
    const WORD *name_ordinals = at<WORD>(dir->AddressOfNameOrdinals);
    std::map<unsigned, std::string> exports;
    // Slot i belongs to ordinal Base + i. A zero slot is a gap in the ordinals, not an export, and
    // is left out.
    for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) {
        if (at<DWORD>(dir->AddressOfFunctions)[i] != 0) exports[dir->Base + i] = "";
    }
    // The name ordinals table holds slot indexes, not ordinals, so Base is added here too: with
    // Base 1, index 4 means ordinal 5. Slots without a name keep the empty string set above.
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        exports[dir->Base + name_ordinals[i]] = at<char>(names[i]);
    }
    return exports;
}

std::vector<std::string> imported_dlls() {
    std::vector<std::string> names;
    // The import table has no count; a descriptor whose Name is zero ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR *d = at<IMAGE_IMPORT_DESCRIPTOR>(
             directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
         d->Name != 0; ++d) {
        names.push_back(at<char>(d->Name));
    }
    return names;
}


// The static loads and attaches the DLL once, on first use. load_library must not call back into
// this function, as the static would still be initialising.
HMODULE module() {
    static HMODULE dll = load_library();
    return dll;
}

const Exports &exports() {
    static const Exports lib = load_exports();
    return lib;
}

const Abilities &abilities() {
    static const Abilities all = {true, true, true};
    return all;
}

}  // namespace rig
