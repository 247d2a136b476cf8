#include "core/file_names.h"

namespace cli {

std::string dos_device_name(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // A drive ("Z:NUL"), then anything from a colon on ("NUL:", "con:.vcd"),
    // an extension, and trailing dots and spaces: Windows looks past them all.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.erase(0, 2);
    }
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) name.erase(colon);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    for (char &c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$") {
        return name;
    }
    if (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) {
        const std::string digit = name.substr(3);
        // 0 to 9, and the superscripts one to three (UTF-8), which Windows
        // also reserves.
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
            digit == "\xC2\xB2" || digit == "\xC2\xB3") {
            return name;
        }
    }
    return "";
}

std::string file_error_cause(std::uint32_t code) {
    switch (code) {
        case 39:    // ERROR_HANDLE_DISK_FULL
        case 112:   // ERROR_DISK_FULL
            return "the disk is full";
        case 5:     // ERROR_ACCESS_DENIED
        case 19:    // ERROR_WRITE_PROTECT
            return "access is denied (a read-only folder or file, or no right to write there)";
        case 3:     // ERROR_PATH_NOT_FOUND
            return "the folder does not exist";
        case 2:     // ERROR_FILE_NOT_FOUND
            return "the file does not exist";
        case 267:   // ERROR_DIRECTORY
        case 1336:  // a folder where a file was meant (as some calls say it)
            return "it is a folder, not a file";
        case 109:   // ERROR_BROKEN_PIPE
        case 232:   // ERROR_NO_DATA
        case 233:   // ERROR_PIPE_NOT_CONNECTED
            return "the program reading it closed the pipe";
        case 123:   // ERROR_INVALID_NAME
        case 206:   // ERROR_FILENAME_EXCED_RANGE
            return "the name is too long or not valid";
        case 32:    // ERROR_SHARING_VIOLATION
        case 33:    // ERROR_LOCK_VIOLATION
            return "another program holds the file open";
        default: return "";
    }
}

}  // namespace cli
