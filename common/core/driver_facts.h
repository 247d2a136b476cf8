// The giveio driver's set-up as plain facts, and the diagnosis made from
// them: a pure function from facts to findings, most serious first.  The
// Windows side (windows/driver_facts.cpp) only gathers the facts.
#ifndef TARVIK_CLI_DRIVER_FACTS_H
#define TARVIK_CLI_DRIVER_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace cli {

// A policy value: unknown where the system has the feature but it could
// not be read, not applicable where the system does not have it.
enum class Setting { kUnknown, kOff, kOn, kNotApplicable };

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
        std::string exit_text;         // its text, as Windows gives it ("" for the tool's own)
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
    std::uint32_t open_error = 0;            // the open's Windows error, when it does not
    // Whether a port read through tarvik.dll ran (on) or faulted for want of
    // port access (off); unknown when it was not tried (the device does not
    // open, or no real tarvik.dll is at hand).
    Setting port_access = Setting::kUnknown;
    struct Library {
        std::string path;     // tarvik.dll beside tarvik.exe
        std::string problem;  // why it cannot be used ("" when it can)
        bool simulated = false;  // its version resource names the simulated variant
    } library;
};

struct Finding {
    std::string id;        // stable name, e.g. "windows-64-bit"
    std::string severity;  // "error", "warning" or "info"
    std::string text;      // one plain sentence
    std::string remedy;    // what to do, or why nothing can be done
};

std::vector<Finding> diagnose(const DriverFacts &facts);

// Whether the port can be reached: the device opens, and a port read did
// not fault.  `tarvik driver status` exits 0 only then.
bool port_reachable(const DriverFacts &facts);

// A Win32 error code in words, for the codes a driver start meets; others
// as "Windows error N".  The Windows side prefers Windows' own text.
std::string win32_error_text(std::uint32_t code);
// What to do about a Win32 error that a driver command met, or "";
// `elevated`: the process already has an administrator's rights, so access
// denied has another cause than the want of them.
std::string win32_error_remedy(std::uint32_t code, bool elevated = false);

// Where giveio.sys comes from, in every remedy that asks for it.
constexpr const char kWhereTheDriverComesFrom[] =
    "tarvik ships no driver: giveio.sys comes with the hardware or software that uses it, or from another "
    "source you trust.";
const char *service_state_name(std::uint32_t state);
const char *start_type_name(std::uint32_t start_type);

// The driver file a service's image path names: "System32\drivers\x.sys"
// and "\SystemRoot\..." are under `system_root`, "\??\C:\..." is absolute.
std::string resolve_image_path(const std::string &image_path, const std::string &system_root);

// The facts and findings as one JSON object (the schema is in the guide).
std::string driver_status_json(const DriverFacts &facts, const std::vector<Finding> &findings);
// The same as a short report for people.
std::string driver_status_text(const DriverFacts &facts, const std::vector<Finding> &findings);

}  // namespace cli

#endif
