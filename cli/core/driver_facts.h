// The giveio driver's set-up as plain facts, and the diagnosis made from
// them: a pure function from facts to findings, most serious first.  The
// Windows side (windows/driver_facts.cpp) only gathers the facts.
#ifndef TARVIK_CLI_DRIVER_FACTS_H
#define TARVIK_CLI_DRIVER_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Setting { kUnknown, kOff, kOn };  // a policy value, or unknown when absent

struct DriverFacts {
    struct Windows {
        unsigned major = 0, minor = 0, build = 0;
        bool is_64bit = false;        // Windows itself
        bool process_32bit = true;    // this process (always, for tarvik.exe)
    } windows;
    bool elevated = false;
    struct Service {
        bool exists = false;
        std::uint32_t type = 0;        // SERVICE_KERNEL_DRIVER is 1
        std::uint32_t start_type = 0;  // 0 boot, 1 system, 2 auto, 3 demand, 4 disabled
        std::string image_path;        // as the service records it
        std::uint32_t state = 0;       // SERVICE_STOPPED 1 ... SERVICE_RUNNING 4
        std::uint32_t exit_code = 0;   // Win32 exit code of the last start
    } service;
    struct DriverFile {
        std::string path;              // the image path, resolved; empty without a service
        bool exists = false;
        std::uint64_t size = 0;
        std::string sha256;            // lower-case hex
    } file;
    struct Policy {
        Setting hvci = Setting::kUnknown;
        Setting blocklist = Setting::kUnknown;
        Setting secure_boot = Setting::kUnknown;
        Setting test_signing = Setting::kUnknown;
    } policy;
    std::vector<std::string> other_drivers;  // other port-I/O services installed
    bool reachable = false;                  // \\.\giveio opens now
    std::string reason;                      // why not, when it does not
};

struct Finding {
    std::string id;        // stable name, e.g. "windows-64-bit"
    std::string severity;  // "error", "warning" or "info"
    std::string text;      // one plain sentence
    std::string remedy;    // what to do, or why nothing can be done
};

std::vector<Finding> diagnose(const DriverFacts &facts);

// A Win32 error code in words, for the codes a driver start meets; others
// as "Windows error N".
std::string win32_error_text(std::uint32_t code);
const char *service_state_name(std::uint32_t state);
const char *start_type_name(std::uint32_t start_type);

// The driver file a service's image path names: "System32\drivers\x.sys"
// and "\SystemRoot\..." are under `system_root`, "\??\C:\..." is absolute.
std::string resolve_image_path(const std::string &image_path, const std::string &system_root);

// Whether `image` (the file's bytes) is a native-subsystem PE image for
// i386, the kind of file a 32-bit kernel driver is.  "" when it is, else
// what is wrong with it.
std::string check_driver_image(const std::string &image);

// The facts and findings as one JSON object (the schema is in the guide).
std::string driver_status_json(const DriverFacts &facts, const std::vector<Finding> &findings);
// The same as a short report for people.
std::string driver_status_text(const DriverFacts &facts, const std::vector<Finding> &findings);

}  // namespace cli

#endif
