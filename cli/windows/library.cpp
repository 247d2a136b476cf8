/*
 * Fills tables of function pointers with GetProcAddress and hands out the current one. lib() binds
 * the linked DLL on its first call and keeps that table; use_simulated_library fills a second
 * table and then flips a flag. lib() chooses between them at each call, so a reference taken
 * before the switch still leads to the linked DLL.
 */
#include "library.h"

namespace cli {

namespace {

template <typename Function>
bool bind(HMODULE module, const std::string &name, Function *function) {
    FARPROC address = GetProcAddress(module, name.c_str());
    *function = reinterpret_cast<Function>(reinterpret_cast<void *>(address));
    return address != NULL;
}

bool bind_all(HMODULE module, Library *library, std::string *missing) {
    library->module = module;
    bool ok = true;
#define TARVIK_EXPORT(name, ordinal, args) \
    if (!bind(module, #name, &library->name)) ok = false, *missing = #name;
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    for (int i = 0; i < tarvik::lines::kLineCount; ++i) {
        // The index ties the two tables together: lines[i] must belong to kLines[i], because
        // Library::of finds its entry by position.
        const tarvik::lines::Line &l = tarvik::lines::kLines[i];
        Library::Exports &e = library->lines[i];
        // Cleared first because inputs skip the two lookups below.
        e.on = e.off = nullptr;
        if (!bind(module, std::string("Read_") + l.name, &e.read)) ok = false;
        if (l.output) {
            if (!bind(module, std::string(l.name) + "_On", &e.on)) ok = false;
            if (!bind(module, std::string(l.name) + "_Off", &e.off)) ok = false;
        }
    }
    return ok;
}

Library linked() {
    Library library;
    // Referencing one export makes the loader bring in the linked DLL.
    HMODULE module = NULL;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(reinterpret_cast<void *>(&::Test_Tarvik)), &module);
    std::string missing;
    bind_all(module, &library, &missing);
    return library;
}

Library g_simulated;
bool g_use_simulated = false;

}  // namespace

const Library &lib() {
    static const Library linked_library = linked();
    return g_use_simulated ? g_simulated : linked_library;
}

bool use_simulated_library(std::string *error) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string file(path, n);
    // Keeps the folder with its separator: C:\bin\tarvik.exe gives C:\bin\sim\tarvik.dll.
    file = file.substr(0, file.find_last_of("\\/") + 1) + "sim\\tarvik.dll";
    // With a full path, this flag makes the search for the DLL's own dependencies start in the sim
    // folder, not in the program's.
    HMODULE module = LoadLibraryExA(file.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) {
        *error = "cannot load the simulated library " + file + " (Windows error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    if (!bind_all(module, &g_simulated, &missing)) {
        *error = file + " does not export " + missing;
        return false;
    }
    // Set only after every export was found, so a failed switch leaves the linked library current.
    g_use_simulated = true;
    return true;
}

}  // namespace cli
