// Reads the version resource back from the built binaries with
// GetFileVersionInfoA, as Explorer and installers do.
//   version_resource VERSION FILE DESCRIPTION-WORD [FILE DESCRIPTION-WORD ...]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The query leaves text pointing into info, so returning a std::string copies it out. A missing or
// empty entry gives "", which then fails the comparisons in main.
std::string value(const std::vector<char> &info, const char *name) {
    char key[128];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
    char *text = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(info.data(), key, reinterpret_cast<void **>(&text), &size) || size == 0) return "";
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    int failures = 0;
    const std::string version = argv[1];
    // Arguments after the version are taken in threes: the file, a word its FileDescription must
    // contain, and its exact InternalName.
    for (int i = 2; i + 2 < argc; i += 3) {
        const char *file = argv[i];
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
        std::vector<char> info(size > 0 ? size : 1);
        // A file without a readable resource counts as one failure and the loop moves on, so the
        // remaining files are still reported.
        if (size == 0 || !GetFileVersionInfoA(file, 0, size, info.data())) {
            std::printf("FAIL: %s has no version resource\n", file);
            ++failures;
            continue;
        }
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT fixed_size = 0;
        VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &fixed_size);
        char fixed_text[64];
        std::snprintf(fixed_text, sizeof fixed_text, "%lu.%lu.%lu",
                      static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)));
        std::string name = file;
        // Leaves the part after the last slash or backslash. With neither, find_last_of returns
        // npos, and adding 1 wraps to 0, which keeps the whole name.
        name = name.substr(name.find_last_of("\\/") + 1);
        const bool ok = value(info, "FileVersion") == version && value(info, "ProductVersion") == version &&
                        fixed_text == version && value(info, "ProductName") == "tarvik" &&
                        value(info, "OriginalFilename") == name &&
                        value(info, "LegalCopyright").find("tarvik developers") != std::string::npos &&
                        value(info, "FileDescription").find(argv[i + 1]) != std::string::npos &&
                        value(info, "InternalName") == argv[i + 2];
        std::printf("%s: %s FileVersion %s, ProductVersion %s, fixed %s, \"%s\", InternalName %s\n", ok ? "ok" : "FAIL",
                    file, value(info, "FileVersion").c_str(), value(info, "ProductVersion").c_str(), fixed_text,
                    value(info, "FileDescription").c_str(), value(info, "InternalName").c_str());
        if (!ok) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
