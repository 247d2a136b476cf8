/*
 * Turns a snapshot of facts about the driver into findings, and facts plus findings into a report,
 * without asking the system for anything itself. diagnose runs first: it tests the facts one by
 * one and returns the findings sorted by severity. The JSON and the text writer then take the same
 * facts and that list and only format them, in the order given. Resolving a service's image path
 * and checking a file's headers are separate steps that work on strings and bytes handed to them.
 * Nothing is kept between calls, so a result depends on the arguments alone.
 */
#include "driver_facts.h"

#include <cstdio>
#include <cstring>

#include "json.h"

namespace cli {

namespace {

constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceRunning = 4;
// diagnose gives each of these two exit codes a finding of its own, and so keeps both out of the
// general "service-stopped" finding.
constexpr std::uint32_t kErrorBadSignature = 577;   // ERROR_INVALID_IMAGE_HASH
constexpr std::uint32_t kErrorBlockedByPolicy = 1275;  // ERROR_DRIVER_BLOCKED

// Starts in lower case and has no full stop because diagnose puts it after a colon and adds the
// stop itself, both in the "start-blocked" remedy and in the "hvci-on" warning.
const char kHvciCost[] =
    "turning memory integrity off (Windows Security > Device security > Core isolation) "
    "lets the driver load, but removes the protection of the kernel against malicious "
    "drivers and code; only do it on a machine kept for the port";
// Has the same form as kHvciCost, since it is used in the middle of a sentence too.
const char kBlocklistCost[] =
    "turning the blocklist off (Windows Security > Device security > Core isolation > "
    "Microsoft Vulnerable Driver Blocklist) lets the driver load, but lets any driver with "
    "a known hole load too, and this driver is one: it gives every process access to "
    "every I/O port";

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// characters pass through as they are.
std::string lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// substr stops at the end of `s`, so a string shorter than the prefix compares unequal instead of
// being read past its end.
bool starts_with_ci(const std::string &s, const std::string &prefix) {
    return lower(s.substr(0, prefix.size())) == lower(prefix);
}

const char *setting_name(Setting s) {
    return s == Setting::kOn ? "on" : s == Setting::kOff ? "off" : "unknown";
}

// Little-endian: the bytes 4C 01 give 0x14C. The casts to unsigned char keep a byte of 0x80 or
// more from turning negative and filling the upper bits. Nothing is checked here, so the caller
// must know that `at + 1` lies inside the string.
std::uint32_t read_u16(const std::string &b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
// The low half comes first, and the shift binds tighter than the `|`. The caller must have made
// sure of four bytes from `at`.
std::uint32_t read_u32(const std::string &b, std::size_t at) {
    return read_u16(b, at) | read_u16(b, at + 2) << 16;
}

}  // namespace

// The phrases carry no full stop because callers put them inside longer sentences or in brackets.
// A code without a phrase still shows its number: 3 gives "Windows error 3".
std::string win32_error_text(std::uint32_t code) {
    switch (code) {
        case 0: return "the operation completed successfully";
        case 2: return "the system cannot find the file specified";
        case 5: return "access is denied";
        case 31: return "a device attached to the system is not functioning (the driver's entry point failed)";
        case 193: return "the file is not a valid Win32 application";
        case 1114: return "the driver's initialisation failed (its entry point returned an error)";
        case 577: return "Windows cannot verify the digital signature of the driver";
        case 1056: return "the service is already running";
        case 1058: return "the service is disabled";
        case 1060: return "the service does not exist";
        case 1062: return "the service has not been started";
        case 1073: return "the service already exists";
        case 1077: return "the service has not been started since the last boot";
        case 1275: return "this driver has been blocked from loading (a block policy)";
        default: return "Windows error " + std::to_string(code);
    }
}

const char *service_state_name(std::uint32_t state) {
    switch (state) {
        case 1: return "stopped";
        case 2: return "starting";
        case 3: return "stopping";
        case 4: return "running";
        case 5: return "continuing";
        case 6: return "pausing";
        case 7: return "paused";
        default: return "unknown";
    }
}

// 0 is a real start type, boot, and also the default of a Service nobody filled in, so the callers
// ask for the name only when the service exists.
const char *start_type_name(std::uint32_t start_type) {
    switch (start_type) {
        case 0: return "boot";
        case 1: return "system";
        case 2: return "auto";
        case 3: return "demand";
        case 4: return "disabled";
        default: return "unknown";
    }
}

// Tries the prefixed forms first, then a drive letter, and takes what is left as relative to the
// Windows directory. An empty path stays empty, which the reports and diagnose read as "no file to
// speak of" and not as the Windows directory itself.
std::string resolve_image_path(const std::string &image_path, const std::string &system_root) {
    if (image_path.empty()) return "";
    if (starts_with_ci(image_path, "\\??\\")) return image_path.substr(4);
    if (starts_with_ci(image_path, "\\SystemRoot\\")) {
        // The test above includes the backslash after SystemRoot, but only the name is cut off, so
        // that backslash stays as the separator. With C:\Windows,
        // \SystemRoot\System32\drivers\x.sys becomes C:\Windows\System32\drivers\x.sys.
        return system_root + image_path.substr(std::strlen("\\SystemRoot"));
    }
    if (image_path.size() > 2 && image_path[1] == ':') return image_path;
    // With C:\Windows, System32\drivers\x.sys becomes C:\Windows\System32\drivers\x.sys.
    return system_root + "\\" + image_path;
}

// Works from the outer header inwards and returns the first fault. The order matters: each size
// check makes the reads after it stay inside the image.
std::string check_driver_image(const std::string &image) {
    // 0x40 is the size of the DOS header, so the four-byte read at 0x3C below ends on its last
    // byte.
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        return "it is not a Windows executable image (no MZ header)";
    }
    const std::uint32_t pe = read_u32(image, 0x3C);
    // `pe` comes from the file and can be anything. It is compared with the size first because the
    // unsigned subtraction would wrap if it were larger. 24 bytes are the signature and the file
    // header, and 70 reach the end of the subsystem field at offset 68 of the optional header; in
    // an image of 1000 bytes `pe` can be 906 at most. The signature is given with its length, as a
    // plain literal would end at its first zero byte.
    if (pe > image.size() || image.size() - pe < 24 + 70 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return "it is not a PE image (no PE header)";
    }
    const std::uint32_t machine = read_u16(image, pe + 4);
    // An x64 driver, for example, has 0x8664 here and is reported with that number.
    if (machine != 0x14C) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "it is built for machine 0x%X, not for i386 (32-bit x86, 0x14C)",
                      static_cast<unsigned>(machine));
        return text;
    }
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const std::size_t optional = pe + 24;
    // A 64-bit image (PE32+) has 0x20B here.
    if (read_u16(image, optional) != 0x10B) return "it is not a 32-bit (PE32) image";
    const std::uint32_t subsystem = read_u16(image, optional + 68);
    // An ordinary windowed program has subsystem 2 and a console program 3.
    if (subsystem != 1) {
        return "its subsystem is " + std::to_string(subsystem) +
               ", not native (1): it is a program or a DLL, not a kernel driver";
    }
    return "";
}

// The checks do not stop at the first hit, so one set of facts can give several findings. Where
// two checks would tell the same story, the later one carries a condition that silences it; a new
// finding for a start error needs the same care.
std::vector<Finding> diagnose(const DriverFacts &f) {
    std::vector<Finding> out;
    const auto add = [&out](const char *id, const char *severity, std::string text, std::string remedy) {
        out.push_back({id, severity, std::move(text), std::move(remedy)});
    };
    // A setting that is unknown counts as not on here, so no warning rests on a value that could
    // not be read.
    const bool hvci = f.policy.hvci == Setting::kOn;
    const bool blocklist = f.policy.blocklist == Setting::kOn;

    if (f.windows.is_64bit) {
        add("windows-64-bit", "error", "Windows is 64-bit: this driver serves only 32-bit Windows.",
            "Nothing can be done on this machine: a 32-bit kernel driver cannot load on 64-bit "
            "Windows. Use a PC with 32-bit Windows for the port.");
    }
    if (!f.windows.process_32bit) {
        add("process-64-bit", "error", "This process is 64-bit: tarvik.dll serves only 32-bit processes.",
            "Use the 32-bit program (Python, LabVIEW, Office).");
    }
    if (!f.service.exists) {
        add("no-service", "error", "The giveio service is not installed.",
            "As an administrator, run: tarvik driver install giveio.sys");
    } else {
        if (f.service.exit_code == kErrorBadSignature) {
            // Only a test signing value known to be on changes the advice; off and unknown get the
            // same remedy.
            add("start-refused-signature", "error",
                "Windows refused to start the driver: error 577, " + win32_error_text(577) + ".",
                f.policy.test_signing == Setting::kOn
                    ? std::string("Test signing is on, so the driver must carry a test signature; sign it, or use a signed build of the driver.")
                    : std::string("Use a build of the driver signed for this Windows. Turning test signing on "
                                  "(bcdedit /set testsigning on, with Secure Boot off) would let test-signed "
                                  "drivers load, but weakens the system's defence against malicious drivers."));
        }
        if (f.service.exit_code == kErrorBlockedByPolicy) {
            std::string remedy;
            // Memory integrity is named ahead of the blocklist, so with both on the remedy speaks
            // of memory integrity alone. The condition on the "blocklist-on" warning below depends
            // on this order.
            if (hvci) remedy = std::string("Memory integrity (HVCI) is on and is the likely cause: ") + kHvciCost + ".";
            else if (blocklist) remedy = std::string("The vulnerable-driver blocklist is on and is the likely cause: ") + kBlocklistCost + ".";
            else remedy = "A driver block policy (application control or the vulnerable-driver blocklist) stopped it; ask whoever manages this PC whether the port driver may be allowed.";
            add("start-blocked", "error",
                "Windows blocked the driver from starting: error 1275, " + win32_error_text(1275) + ".",
                remedy);
        }
        // An empty path means there is no file to look for, which is not the same as a missing
        // one.
        if (!f.file.path.empty() && !f.file.exists) {
            add("driver-file-missing", "error",
                "The giveio service points at " + f.file.path + ", which does not exist.",
                "As an administrator, run tarvik driver install giveio.sys again: it copies the "
                "driver and points the service at the copy.");
        }
        if (f.service.type != 1) {
            add("service-not-kernel-driver", "error",
                "The giveio service is not a kernel driver (type " + std::to_string(f.service.type) + ").",
                "As an administrator, run tarvik driver install giveio.sys to set it up again.");
        }
        if (f.service.start_type == 4) {
            add("service-disabled", "error", "The giveio service is disabled.",
                "As an administrator, run tarvik driver install giveio.sys (start type demand), or "
                "tarvik driver install giveio.sys --start auto.");
        }
    }
    // After error 1275 the "start-blocked" remedy has already explained memory integrity, so the
    // warning would only repeat it. The warning does not need an installed service: it also tells
    // what to expect before an install.
    if (hvci && !(f.service.exit_code == kErrorBlockedByPolicy)) {
        add("hvci-on", "warning",
            "Memory integrity (HVCI) is on: it refuses drivers like this one, which lets any process reach the ports.",
            std::string("If the driver does not start: ") + kHvciCost + ".");
    }
    // Left out only when "start-blocked" has named the blocklist, that is, after error 1275 with
    // memory integrity not on. With error 1275 and both settings on the warning stays, because the
    // remedy there left the blocklist out.
    if (blocklist && !(f.service.exit_code == kErrorBlockedByPolicy && !hvci)) {
        add("blocklist-on", "warning",
            "The vulnerable-driver blocklist is on: drivers that give processes port access are on it.",
            std::string("If the driver does not start: ") + kBlocklistCost + ".");
    }
    // Speaks only for a stopped service whose exit code has no finding of its own above.
    if (f.service.exists && f.service.state == kServiceStopped && f.service.exit_code != kErrorBadSignature &&
        f.service.exit_code != kErrorBlockedByPolicy) {
        std::string text = "The giveio service is installed but not running";
        // 0 and 1077 (not started since the last boot) are no failed start, so the sentence ends
        // at "not running". With 5 it goes on: "its last start failed with error 5, access is
        // denied".
        if (f.service.exit_code != 0 && f.service.exit_code != 1077) {
            text += ": its last start failed with error " + std::to_string(f.service.exit_code) + ", " +
                    win32_error_text(f.service.exit_code);
        }
        add("service-stopped", "error", text + ".", "As an administrator, run: tarvik driver start");
    }
    // One finding for each driver, all with the same id, so ids are not unique within a list.
    for (const std::string &other : f.other_drivers) {
        add("other-port-driver", "warning",
            "Another port-I/O driver is installed: " + other + ".",
            "It can hold the ports or clash with giveio; if the port misbehaves, stop it "
            "(sc stop " + other + ") while you use tarvik.");
    }
    // A stopped service is reason enough for a device that does not open, so this asks for a
    // running one. A service in between, such as starting, gets neither this finding nor
    // "service-stopped".
    if (!f.reachable && f.service.exists && f.service.state == kServiceRunning) {
        add("device-not-opening", "error",
            "The giveio service runs, but \\\\.\\giveio does not open: " + f.reason + ".",
            "Close other programs that use the port, or restart the service: tarvik driver stop, then tarvik driver start.");
    }
    if (!f.elevated) {
        add("not-elevated", "info",
            "This process is not elevated: installing, starting, stopping and removing the driver need an administrator.",
            "Run those commands from a command prompt opened with Run as administrator.");
    }
    if (f.reachable) {
        add("reachable", "info", "The driver is reachable: \\\\.\\giveio opens.", "Nothing to do.");
    }
    // Most serious first; the order within a severity is the order above.
    std::vector<Finding> sorted;
    // One pass for each severity keeps the order of `out` within it. A finding whose severity is
    // none of these three words would match no pass and be lost, so a new severity has to be added
    // here.
    for (const char *severity : {"error", "warning", "info"}) {
        for (const Finding &x : out) {
            if (x.severity == severity) sorted.push_back(x);
        }
    }
    return sorted;
}

// Every top-level key is written whatever the facts are; a part that does not apply is null. Text
// that varies goes through json_string, while numbers and fixed words are put in as they are.
std::string driver_status_json(const DriverFacts &f, const std::vector<Finding> &findings) {
    char windows[256];
    // Only numbers and the words true and false go in, so the length is bounded well below the
    // buffer's size.
    std::snprintf(windows, sizeof windows,
                  "{\"version\": \"%u.%u\", \"build\": %u, \"is_64bit\": %s, \"process_32bit\": %s}",
                  f.windows.major, f.windows.minor, f.windows.build, f.windows.is_64bit ? "true" : "false",
                  f.windows.process_32bit ? "true" : "false");
    // When the device opens, the reason is null even if the facts hold a text for it.
    std::string out = "{\"reachable\": " + std::string(f.reachable ? "true" : "false") +
                      ", \"reason\": " + (f.reachable ? std::string("null") : json_string(f.reason)) +
                      ",\n \"windows\": " + windows + ",\n \"elevated\": " +
                      (f.elevated ? "true" : "false") + ",\n \"service\": ";
    if (f.service.exists) {
        out += "{\"name\": \"giveio\", \"type\": " + std::to_string(f.service.type) +
               ", \"kernel_driver\": " + (f.service.type == 1 ? "true" : "false") +
               ", \"start_type\": " + json_string(start_type_name(f.service.start_type)) +
               ", \"image_path\": " + json_string(f.service.image_path) +
               ", \"state\": " + json_string(service_state_name(f.service.state)) +
               ", \"exit_code\": " + std::to_string(f.service.exit_code) +
               ", \"exit_text\": " + json_string(win32_error_text(f.service.exit_code)) + "}";
    } else {
        out += "null";
    }
    out += ",\n \"driver_file\": ";
    if (f.file.path.empty()) {
        out += "null";
    } else {
        // A missing file has null for size and hash, so that it cannot be taken for an empty file
        // of size 0.
        out += "{\"path\": " + json_string(f.file.path) + ", \"exists\": " + (f.file.exists ? "true" : "false") +
               ", \"size\": " + (f.file.exists ? std::to_string(f.file.size) : std::string("null")) +
               ", \"sha256\": " + (f.file.exists ? json_string(f.file.sha256) : std::string("null")) + "}";
    }
    // setting_name gives one of three plain words, so the quotes are written by hand. The first is
    // made a std::string because a literal and a char pointer cannot be joined with `+`.
    out += ",\n \"policy\": {\"hvci\": \"" + std::string(setting_name(f.policy.hvci)) +
           "\", \"vulnerable_driver_blocklist\": \"" + setting_name(f.policy.blocklist) +
           "\", \"secure_boot\": \"" + setting_name(f.policy.secure_boot) +
           "\", \"test_signing\": \"" + setting_name(f.policy.test_signing) + "\"},\n \"other_drivers\": [";
    for (std::size_t i = 0; i < f.other_drivers.size(); ++i) {
        // The comma goes before each entry but the first, so the list never ends in one; the
        // findings below do the same.
        out += (i ? ", " : "") + json_string(f.other_drivers[i]);
    }
    out += "],\n \"findings\": [";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &x = findings[i];
        out += std::string(i ? "," : "") + "\n  {\"id\": " + json_string(x.id) + ", \"severity\": " +
               json_string(x.severity) + ", \"text\": " + json_string(x.text) +
               ", \"remedy\": " + json_string(x.remedy) + "}";
    }
    return out + "\n]}\n";
}

// Prints the findings in the order it is given them, so the heading "most serious first" is true
// only of a list that comes from diagnose.
std::string driver_status_text(const DriverFacts &f, const std::vector<Finding> &findings) {
    char line[512];
    std::string out;
    std::snprintf(line, sizeof line, "Windows:      %u.%u build %u, %s; this process is %s\n",
                  f.windows.major, f.windows.minor, f.windows.build,
                  f.windows.is_64bit ? "64-bit" : "32-bit", f.windows.process_32bit ? "32-bit" : "64-bit");
    out += line;
    out += std::string("Rights:       ") + (f.elevated ? "elevated (administrator)" : "not elevated") + "\n";
    if (f.service.exists) {
        // Only short fixed phrases and numbers go through the buffer. The paths are appended to
        // the string directly, so a long one is not cut at 512 bytes.
        std::snprintf(line, sizeof line,
                      "Service:      giveio, %s, start %s, %s; last start: %u (%s)\n",
                      f.service.type == 1 ? "kernel driver" : "not a kernel driver",
                      start_type_name(f.service.start_type), service_state_name(f.service.state),
                      static_cast<unsigned>(f.service.exit_code), win32_error_text(f.service.exit_code).c_str());
        out += line;
        out += "Image path:   " + f.service.image_path + "\n";
    } else {
        out += "Service:      giveio is not installed\n";
    }
    if (!f.file.path.empty()) {
        out += "Driver file:  " + f.file.path +
               (f.file.exists ? ", " + std::to_string(f.file.size) + " bytes, SHA-256 " + f.file.sha256
                              : std::string(", missing")) + "\n";
    }
    out += std::string("Policy:       memory integrity ") + setting_name(f.policy.hvci) +
           ", vulnerable-driver blocklist " + setting_name(f.policy.blocklist) + ", Secure Boot " +
           setting_name(f.policy.secure_boot) + ", test signing " + setting_name(f.policy.test_signing) + "\n";
    out += "Other drivers: ";
    if (f.other_drivers.empty()) out += "none";
    for (std::size_t i = 0; i < f.other_drivers.size(); ++i) out += (i ? ", " : "") + f.other_drivers[i];
    // The newline in front ends the "Other drivers" line, which is built without one.
    out += "\nDevice:       \\\\.\\giveio " + (f.reachable ? std::string("opens") : "does not open: " + f.reason) + "\n";
    out += "\nFindings, most serious first:\n";
    for (const Finding &x : findings) {
        out += "  [" + x.severity + "] " + x.text + "\n          " + x.remedy + "\n";
    }
    return out;
}

}  // namespace cli
