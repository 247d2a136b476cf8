/*
 * Finds, checks and loads the two variants of tarvik.dll and keeps the one in use behind a single
 * pointer. load does the work for both: it reads the file, has its image checked, loads it, fills
 * a Library with the exports' addresses and notes which variant it is. load_library and
 * use_simulated_library call it with different paths and point g_current at their own static
 * Library, which lib() then hands out. Errors travel as strings, with "" for success.
 */
#include "library.h"

#include <cstdio>
#include <cstring>

#include "core/pe_image.h"
#include "windows/text.h"

namespace cli {

namespace {

// Stores `address` in a typed function pointer.
void store(void *slot, FARPROC address) { memcpy(slot, &address, sizeof address); }

// Writes the slot even when the export is absent, so a missing one reads as null and not as an old
// address.
bool bind(HMODULE module, const char *name, void *slot) {
    const FARPROC address = GetProcAddress(module, name);
    store(slot, address);
    return address != NULL;
}

// Binds every export; returns null or the first one missing.  (A table and
// one loop: written out per export, the binding was the program's biggest
// function.)
const char *bind_all(HMODULE module, Library *library) {
    library->module = module;
    const struct {
        const char *name;
        void *slot;
    } exports[] = {
#define TARVIK_EXPORT(name, ordinal, args) {#name, &library->name},
        TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    };
    const char *missing = nullptr;
    for (const auto &e : exports) {
        // bind stands left of && so that it runs for each export; only the first failure is kept
        // as the name to report.
        if (!bind(module, e.name, e.slot) && missing == nullptr) missing = e.name;
    }
    for (int i = 0; i < tarvik::lines::kLineCount; ++i) {
        const tarvik::lines::Line &l = tarvik::lines::kLines[i];
        Library::Exports &e = library->lines[i];
        // Exports has no default initialisers, so an input line's on and off get their null here.
        e.on = e.off = nullptr;
        // Room for a line name of 26 characters: "Read_" takes 5 and the NUL 1.
        char name[32];
        snprintf(name, sizeof name, "Read_%s", l.name);
        bind(module, name, &e.read);
        if (l.output) {
            snprintf(name, sizeof name, "%s_On", l.name);
            bind(module, name, &e.on);
            snprintf(name, sizeof name, "%s_Off", l.name);
            bind(module, name, &e.off);
        }
    }
    return missing;
}

// The simulated variant says so in its version resource's internal name.
bool is_simulated(HMODULE module) {
    // A library without a version resource counts as the real variant.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    if (found == NULL) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void *bytes = loaded != NULL ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return false;
    const std::string block(static_cast<const char *>(bytes), SizeofResource(module, found));
    return version_value(block, "InternalName") == "tarvik-simulated";
}

// Loads `path` after checking its header, and binds every export.
// This program's file name ("tarvik.exe", "tarvik-board.exe").
std::string program_name() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    const std::string file = narrow(std::wstring(path, n));
    return file.substr(file.find_last_of("\\/") + 1);
}

// `where`: where the file must be, for the message when it is missing.
std::string load(const std::string &path, const std::string &where, Library *library) {
    const std::wstring wide = widen(path);
    // Without FILE_SHARE_WRITE the open fails while another program has the file open for writing,
    // and none can open it so during the read.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return path + " is missing: " + where;
        }
        return path + " cannot be read: " + windows_error_text(error);
    }
    // The whole file, checked as a driver's image is: a copy cut off or
    // changed is named damaged, not loaded to fail in its own way.
    std::string image;
    char chunk[65536];
    DWORD n = 0;
    BOOL read = TRUE;
    // A successful read of 0 bytes is the end of the file. At 64 MiB, 1024 full chunks, the loop
    // stops too, so the check sees at most that much.
    while ((read = ReadFile(file, chunk, sizeof chunk, &n, NULL)) && n > 0 && image.size() < (64u << 20)) {
        image.append(chunk, n);
    }
    // Taken before CloseHandle, which may change the last error.
    const DWORD read_error = read ? 0 : GetLastError();
    CloseHandle(file);
    if (!read) return path + " cannot be read: " + windows_error_text(read_error);
    const std::string problem = check_library_image(image, program_name());
    if (!problem.empty()) return path + " cannot be used: " + problem;
    // With this flag Windows looks for the DLL's own dependencies in the DLL's folder (sim for the
    // simulated variant) instead of the program's.
    HMODULE module = LoadLibraryExW(wide.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) return path + " does not load: " + windows_error_text(GetLastError());
    const char *missing = bind_all(module, library);
    if (missing != nullptr) {
        // missing points at a literal in this program, so it outlives the module. Resetting the
        // Library drops the addresses into the unloaded module, and its null module lets
        // use_simulated_library try again.
        FreeLibrary(module);
        *library = Library();
        return path + " is not tarvik.dll: it does not export " + missing;
    }
    library->path = path;
    library->simulated = is_simulated(module);
    return "";
}

Library g_real, g_simulated;
const Library *g_current = nullptr;
bool g_real_tried = false;
std::string g_real_error;

}  // namespace

// For "C:\tools\tarvik.exe" the last separator is at index 8, so the first 9 characters,
// "C:\tools\", are returned.
std::string program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::string file = narrow(std::wstring(path, n));
    return file.substr(0, file.find_last_of("\\/") + 1);
}

std::string load_library() {
    // A failure is remembered as well: later calls return the same text without touching the disk.
    if (!g_real_tried) {
        g_real_tried = true;
        g_real_error = load(program_folder() + "tarvik.dll",
                            "tarvik.dll must be in the same folder as " + program_name(), &g_real);
    }
    // Outside the block above, so that a later call also switches back from the simulated library.
    if (g_real_error.empty()) g_current = &g_real;
    return g_real_error;
}

std::string use_simulated_library() {
    // The module is non-null only once a file has passed both load and the variant check, so a
    // failed attempt is repeated on the next call.
    if (g_simulated.module == NULL) {
        const std::string error =
            load(program_folder() + "sim\\tarvik.dll",
                 "the simulated tarvik.dll must be in the sim folder beside " + program_name() + " (" +
                     program_folder() + "sim)",
                 &g_simulated);
        if (!error.empty()) return "the simulated library " + error;
        if (!g_simulated.simulated) {
            // Copied because the reset two lines down clears it before the message is built.
            const std::string path = g_simulated.path;
            FreeLibrary(g_simulated.module);
            g_simulated = Library();
            return path + " is the real tarvik.dll, not the simulated variant (its version resource says "
                          "so): put the release's bin\\sim\\tarvik.dll there";
        }
    }
    g_current = &g_simulated;
    return "";
}

std::string require_real_library() {
    const std::string error = load_library();
    if (!error.empty()) return error;
    // load_library accepts either variant, so the refusal is made here.
    if (g_real.simulated) {
        return g_real.path + " is the simulated variant, not the real tarvik.dll (its version resource says so): "
                             "put the release's bin\\tarvik.dll there, or use --sim for the simulated port";
    }
    return "";
}

// The reference is to one of two statics: it stays valid, but does not follow a later switch.
const Library &lib() { return *g_current; }

}  // namespace cli
