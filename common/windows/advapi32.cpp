#include "windows/advapi32.h"

#include <string>

#include "windows/internal_error.h"

namespace cli {

namespace {

Advapi32 load() {
    Advapi32 a;
    // From the system folder only, never a file of that name beside the program.
    char system[MAX_PATH];
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    const std::string path = (n > 0 && n < MAX_PATH ? std::string(system, n) : std::string("C:\\Windows\\System32")) +
                             "\\advapi32.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == NULL) internal_error("advapi32.dll cannot be loaded");
#define TARVIK_ADVAPI32_LOAD(name)                                                              \
    a.name = reinterpret_cast<decltype(a.name)>(reinterpret_cast<void *>(GetProcAddress(module, #name))); \
    if (a.name == nullptr) internal_error("advapi32.dll has no " #name);
    TARVIK_ADVAPI32_FUNCTIONS(TARVIK_ADVAPI32_LOAD)
#undef TARVIK_ADVAPI32_LOAD
    return a;  // loaded for the life of the process
}

}  // namespace

const Advapi32 &advapi32() {
    static const Advapi32 functions = load();
    return functions;
}

}  // namespace cli
