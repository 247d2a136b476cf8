/*
 * Turns a gathered DriverFacts record into a verdict on the giveio driver and renders it as JSON
 * or as a text report. diagnose() runs the facts through a series of tests, appends a Finding for
 * those that apply and hands them back grouped by severity. A caller then passes the same facts
 * and that list to driver_status_json() or driver_status_text(), which neither diagnose nor sort.
 * Tables that turn Windows codes into words serve both the diagnosis and the reports. Nothing here
 * queries Windows or keeps state between calls, so the results depend on the arguments alone.
 */
#include "driver_facts.h"

#include <cstdio>
#include <cstring>

#include "json.h"

namespace cli {

namespace {

// The two service states that diagnose() tests for; the numbers must agree with the cases in
// service_state_name().
constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceRunning = 4;
constexpr std::uint32_t kErrorBadSignature = 577;   // ERROR_INVALID_IMAGE_HASH
constexpr std::uint32_t kErrorBlockedByPolicy = 1275;  // ERROR_DRIVER_BLOCKED

// Both cost texts are sentence fragments: they start in lower case and have no full stop, because
// diagnose() puts them after a colon and adds the stop itself.
const char kHvciCost[] =
    "turning memory integrity off (Windows Security > Device security > Core isolation) "
    "lets the driver load, but removes the protection of the kernel against malicious "
    "drivers and code; only do it on a machine kept for the port";
const char kBlocklistCost[] =
    "turning the blocklist off (Windows Security > Device security > Core isolation > "
    "Microsoft Vulnerable Driver Blocklist) lets the driver load, but lets any driver with "
    "a known hole load too, and this driver is one: it gives every process access to "
    "every I/O port";

// Folds ASCII letters only and does not depend on the locale, so bytes above 127 in a path pass
// through unchanged. The result serves for comparing, not for display.
std::string lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool starts_with_ci(const std::string &s, const std::string &prefix) {
    // substr() stops at the end of a short string, so an s shorter than the prefix simply compares
    // unequal instead of failing.
    return lower(s.substr(0, prefix.size())) == lower(prefix);
}

std::string exit_text(const DriverFacts &f) {
    // Text that came with the facts wins; the built-in table fills in when there is none, so a
    // report has words for the exit code either way.
    return f.service.exit_text.empty() ? win32_error_text(f.service.exit_code) : f.service.exit_text;
}

// These words are the policy values in the JSON report, so changing one changes what its readers
// must match. A value that is none of the three named cases, kUnknown included, comes out as
// "unknown".
const char *setting_name(Setting s) {
    switch (s) {
        case Setting::kOn: return "on";
        case Setting::kOff: return "off";
        case Setting::kNotApplicable: return "n/a";
        default: return "unknown";
    }
}

// The same for people.
const char *setting_words(Setting s) {
    // Only the abbreviation "n/a" is replaced; the other words are shared with the JSON, so the
    // two reports cannot drift apart on them.
    return s == Setting::kNotApplicable ? "not applicable" : setting_name(s);
}

}  // namespace

// The phrases carry no full stop, since callers set them inside sentences of their own: code 577
// ends up as "error 577, Windows cannot verify the digital signature of the driver." in a finding.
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

namespace {

// Every remedy that asks for giveio.sys says where it comes from.
std::string naming_the_source(std::string remedy) {
    // The trigger is this exact phrase. A remedy reworded to, say, "install the driver" would lose
    // the sentence about the source, so keep the phrase in remedies that need the file.
    if (remedy.find("install giveio.sys") != std::string::npos) {
        // Joins the two sentences with one full stop: a remedy ending in "giveio.sys" gets ". "
        // before the addition, one that already ends in a stop gets just a space.
        remedy += std::string(remedy.empty() || remedy.back() == '.' ? " " : ". ") + kWhereTheDriverComesFrom;
    }
    return remedy;
}

// Gives the bare advice for an error code, before the source of the driver is added. Codes without
// advice give "", which naming_the_source() leaves empty, so a caller can test for that.
std::string remedy_alone(std::uint32_t code, bool elevated) {
    switch (code) {
        case 2:
        case 3: return "Check the path: the file must exist and be given with its folder.";
        case 5:
            // Telling an elevated user to run as administrator would send them in a circle, so
            // access denied then points to other causes.
            if (elevated) {
                return "This process already has an administrator's rights, so something else denies it: a "
                       "read-only folder or file (System32\\drivers), another program holding the file, or "
                       "security software that guards the system's folders; check those, then try again.";
            }
            return "Run the command from a command prompt opened with Run as administrator.";
        case 32:
            return "Another program holds the file open: stop the driver (tarvik driver stop) "
                   "or close the program, then try again.";
        // These three codes mean that the driver file itself failed, so the advice is a new file
        // and not another start. diagnose() lists the same three in file_at_fault; a code added
        // here must be added there too, or the stopped service would still get the advice to start
        // it.
        case 31:
        case 193:
        case 1114:
            return "The driver's own start-up failed, so starting it again fails the same way: the "
                   "file is not a working giveio driver for this Windows. Get giveio.sys again from a "
                   "source you trust, then, as an administrator: "
                   "tarvik driver install giveio.sys";
        // The code alone does not tell which policy was at work; the status command has the policy
        // facts as well, and diagnose() weighs them for these two codes.
        case 577:
        case 1275: return "Run tarvik driver status: it says which policy stopped the driver.";
        case 1058:
            return "The service is disabled: tarvik driver install giveio.sys sets its start type again.";
        case 1060: return "Install it first: tarvik driver install giveio.sys";
        case 1072:
            return "The service is marked for deletion: close programs that show services (such as "
                   "services.msc), or restart Windows, then try again.";
        default: return "";
    }
}

}  // namespace

std::string win32_error_remedy(std::uint32_t code, bool elevated) {
    return naming_the_source(remedy_alone(code, elevated));
}

// State 0, the default in DriverFacts, is not a service state and so reads as "unknown".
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

// The words for 2 and 3 are the ones the tool uses itself, as in "--start auto" and "start type
// demand"; 4 is the value that diagnose() reports as a disabled service.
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

// Tries the forms from the most specific to the least, and takes what is left as relative to the
// Windows folder. An empty path stays empty, which the reports and diagnose() read as "no driver
// file known" and not as a missing file.
std::string resolve_image_path(const std::string &image_path, const std::string &system_root) {
    if (image_path.empty()) return "";
    if (starts_with_ci(image_path, "\\??\\")) return image_path.substr(4);
    if (starts_with_ci(image_path, "\\SystemRoot\\")) {
        // The length leaves out the prefix's closing backslash, so that it stays as the separator:
        // with C:\Windows, \SystemRoot\System32\x.sys becomes C:\Windows\System32\x.sys.
        // system_root must therefore come without a trailing backslash.
        return system_root + image_path.substr(std::strlen("\\SystemRoot"));
    }
    // The size test comes first so that the index is valid; a bare "C:" is too short to count as a
    // full path.
    if (image_path.size() > 2 && image_path[1] == ':') return image_path;
    return system_root + "\\" + image_path;
}

// Only a port read that faulted counts against an open device. A read that was not tried
// (kUnknown) still gives true, so true means "not shown to be refused", not "proved to work".
bool port_reachable(const DriverFacts &f) { return f.reachable && f.port_access != Setting::kOff; }

namespace {

// Appends findings; the words that are literals are passed as they are, so
// that no call builds strings of its own.
struct Findings {
    // Borrowed, not owned: the vector has to outlive this helper, as it does in diagnose(), where
    // both are locals.
    std::vector<Finding> *out;
    // Chosen when both the text and the remedy are literals; as soon as one of them is a
    // std::string, the call goes to the overload below and the other is converted.
    void operator()(const char *id, const char *severity, const char *text, const char *remedy) const {
        out->push_back({id, severity, text, remedy});
    }
    void operator()(const char *id, const char *severity, std::string text, std::string remedy) const {
        out->push_back({id, severity, std::move(text), std::move(remedy)});
    }
};

}  // namespace

// Collects findings in the order of the tests, then regroups them by severity at the end. The
// tests are mostly independent, so one set of facts can give several findings, for instance a
// missing driver file together with a disabled service. The ids are the stable part that other
// programs can match; the texts are for people.
std::vector<Finding> diagnose(const DriverFacts &f) {
    std::vector<Finding> out;
    Findings add{&out};
    const bool hvci = f.policy.hvci == Setting::kOn;
    const bool blocklist = f.policy.blocklist == Setting::kOn;

    if (f.windows.is_64bit) {
        add("windows-64-bit", "error", "Windows is 64-bit: this driver serves only 32-bit Windows.",
            "The real port cannot be reached on this machine: a 32-bit kernel driver cannot load on "
            "64-bit Windows, and tarvik refuses to install one there. Use a PC with 32-bit Windows for "
            "the port; the simulated port (tarvik sim, bin\\sim\\tarvik.dll) works here.");
    }
    // On 64-bit Windows the service's state is beside the point: no
    // finding there may suggest an install that would be refused.
    const bool service_matters = !f.windows.is_64bit;
    // Tested apart from the bitness of Windows, because a 64-bit process is a problem of its own
    // with a remedy of its own.
    if (!f.windows.process_32bit) {
        add("process-64-bit", "error", "This process is 64-bit: tarvik.dll serves only 32-bit processes.",
            "Use the 32-bit program (Python, LabVIEW, Office).");
    }
    // The empty branch is deliberate: on 64-bit Windows it skips both the "not installed" finding
    // and the service checks in the last branch.
    if (!service_matters) {
    } else if (!f.service.exists) {
        add("no-service", "error", "The giveio service is not installed.",
            "As an administrator, run: tarvik driver install giveio.sys");
    } else {
        // The exit code is that of the last start, so this is reported whatever state the service
        // is in now.
        if (f.service.exit_code == kErrorBadSignature) {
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
            // Error 1275 does not name the policy behind it, so the settings are used to guess.
            // Memory integrity is considered first; with both on, the remedy speaks of memory
            // integrity and the blocklist gets its own warning further down.
            if (hvci) remedy = std::string("Memory integrity (HVCI) is on and is the likely cause: ") + kHvciCost + ".";
            else if (blocklist) remedy = std::string("The vulnerable-driver blocklist is on and is the likely cause: ") + kBlocklistCost + ".";
            else remedy = "A driver block policy (application control or the vulnerable-driver blocklist) stopped it; ask whoever manages this PC whether the port driver may be allowed.";
            add("start-blocked", "error",
                "Windows blocked the driver from starting: error 1275, " + win32_error_text(1275) + ".",
                remedy);
        }
        // An empty path means that no file is known, which is different from a known path with
        // nothing there; only the second is reported.
        if (!f.file.path.empty() && !f.file.exists) {
            add("driver-file-missing", "error",
                "The giveio service points at " + f.file.path + ", which does not exist.",
                "As an administrator, run tarvik driver install giveio.sys again: it copies the "
                "driver and points the service at the copy.");
        }
        // Type 1 is SERVICE_KERNEL_DRIVER. The comparison is exact, so another type is reported
        // with its number in the text.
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
    // A start that ended in 1275 has already had memory integrity named as its likely cause in
    // start-blocked, so the general warning would say the same again.
    if (hvci && !(f.service.exit_code == kErrorBlockedByPolicy)) {
        add("hvci-on", "warning",
            "Memory integrity (HVCI) is on: it refuses drivers like this one, which lets any process reach the ports.",
            std::string("If the driver does not start: ") + kHvciCost + ".");
    }
    // Left out only where start-blocked would blame the blocklist, that is 1275 with memory
    // integrity not on. With 1275 and both settings on, start-blocked speaks of memory integrity
    // alone, so this warning is still needed.
    if (blocklist && !(f.service.exit_code == kErrorBlockedByPolicy && !hvci)) {
        add("blocklist-on", "warning",
            "The vulnerable-driver blocklist is on: drivers that give processes port access are on it.",
            std::string("If the driver does not start: ") + kBlocklistCost + ".");
    }
    // The two refusal codes are left out because they have findings of their own above, with
    // remedies that fit better than another start.
    if (service_matters && f.service.exists && f.service.state == kServiceStopped &&
        f.service.exit_code != kErrorBadSignature &&
        f.service.exit_code != kErrorBlockedByPolicy) {
        std::string text = "The giveio service is installed but not running";
        // 0 is no error, and 1077 says that no start was tried since boot. Neither is a failed
        // start, so the text stays at "installed but not running"; code 1114, by contrast, adds
        // "its last start failed with error 1114" and its words.
        if (f.service.exit_code != 0 && f.service.exit_code != 1077) {
            text += ": its last start failed with error " + std::to_string(f.service.exit_code) + ", " +
                    win32_error_text(f.service.exit_code);
        }
        // A start whose driver failed would fail again: the remedy is the file.
        const std::string file_remedy = win32_error_remedy(f.service.exit_code);
        const bool file_at_fault = f.service.exit_code == 31 || f.service.exit_code == 193 ||
                                   f.service.exit_code == 1114;
        add("service-stopped", "error", text + ".",
            file_at_fault ? file_remedy : std::string("As an administrator, run: tarvik driver start"));
    }
    // Not tied to the giveio service or to 32-bit Windows: each other driver in the facts gets its
    // own warning, with its name put into the stop command.
    for (const std::string &other : f.other_drivers) {
        add("other-port-driver", "warning",
            "Another port-I/O driver is installed: " + other + ".",
            "It can hold the ports or clash with giveio; if the port misbehaves, stop it "
            "(sc stop " + other + ") while you use tarvik.");
    }
    // Needs a running service: when it is stopped or absent, the findings above already explain
    // why the device does not open.
    if (service_matters && !f.reachable && f.service.exists && f.service.state == kServiceRunning) {
        // 2 and 3 are "file not found" and "path not found", so the device name does not exist at
        // all. Other errors mean that the name was found or the open failed differently, and they
        // go to the branch below, which quotes the reason.
        if (f.open_error == 2 || f.open_error == 3) {
            // giveio creates its device as it starts: a running service
            // without one runs some other driver file.
            add("device-not-opening", "error",
                "The giveio service runs, but \\\\.\\giveio does not exist: the driver file it "
                "runs is not the giveio driver.",
                "Get giveio.sys again from a source you trust and, as "
                "an administrator, run tarvik driver install giveio.sys; stop any other driver that "
                "is installed under the service name giveio.");
        } else {
            add("device-not-opening", "error",
                "The giveio service runs, but \\\\.\\giveio does not open: " + f.reason + ".",
                "Close other programs that use the port, or restart the service: tarvik driver "
                "stop, then tarvik driver start.");
        }
    }
    // The opposite case to the one above: the device opens, yet the port read faulted. This is
    // also what makes port_reachable() false although f.reachable is true.
    if (service_matters && f.reachable && f.port_access == Setting::kOff) {
        add("no-port-access", "error",
            "\\\\.\\giveio opens, but grants no port access: a port read through tarvik.dll faulted.",
            "The device is not the giveio driver's, or the driver file is a wrong or incompatible "
            "build. Stop any other driver that creates a device named giveio (tarvik driver status "
            "lists the port drivers it knows); then get giveio.sys again from a source you trust "
            "and, as an administrator, run tarvik driver install giveio.sys.");
    }
    // A library that cannot be used is reported as such even if it is also marked simulated, since
    // its problem has to be solved first.
    if (!f.library.problem.empty()) {
        add("library-unusable", "warning",
            "tarvik.dll cannot be used: " + f.library.problem + ".",
            "Put the 32-bit tarvik.dll of the release beside tarvik.exe; programs need it beside "
            "themselves too.");
    } else if (f.library.simulated) {
        add("library-simulated", "warning",
            "The tarvik.dll beside tarvik.exe (" + f.library.path +
                ") is the simulated variant: it never touches a port.",
            "For the real port, use the tarvik.dll from the release's bin folder, not the one from bin\\sim.");
    }
    if (!f.elevated) {
        add("not-elevated", "info",
            "This process is not elevated: installing, starting, stopping and removing the driver need an administrator.",
            "Run those commands from a command prompt opened with Run as administrator.");
    }
    // The two cases differ in what was proved: a port read that ran, or just a device that opened.
    // A refused read gets neither, as no-port-access covers it.
    if (f.reachable && f.port_access == Setting::kOn) {
        add("reachable", "info", "The driver is reachable: \\\\.\\giveio opens and grants port access.",
            "Nothing to do.");
    } else if (f.reachable && f.port_access == Setting::kUnknown) {
        add("reachable", "info",
            "\\\\.\\giveio opens; port access was not tried, for want of a usable tarvik.dll.",
            "Nothing to do for the driver.");
    }
    // Most serious first; the order within a severity is the order above.
    std::vector<Finding> sorted;
    // One pass per severity keeps the order within each group: warning A, error B, warning C come
    // out as B, A, C. A severity spelt differently from these three words would match no pass and
    // drop out of the result.
    for (const char *severity : {"error", "warning", "info"}) {
        for (const Finding &x : out) {
            if (x.severity == severity) sorted.push_back(x);
        }
    }
    for (Finding &x : sorted) x.remedy = naming_the_source(x.remedy);
    return sorted;
}

namespace {

// The JSON text, appended piece by piece.
struct JsonOut {
    std::string text;
    // Appends text as it is, without quoting or escaping, so it suits JSON punctuation and fixed
    // words; text from outside goes through str().
    JsonOut &raw(const char *s) {
        text += s;
        return *this;
    }
    // Callers write no quotation marks around the value, so json_string() has to return it with
    // its quotes.
    JsonOut &str(const std::string &s) {
        text += json_string(s);
        return *this;
    }
    JsonOut &flag(bool b) { return raw(b ? "true" : "false"); }
    JsonOut &str_or_null(bool present, const std::string &s) { return present ? str(s) : raw("null"); }
    JsonOut &num(unsigned long long n) {
        // The largest 64-bit value, 18446744073709551615, has 20 digits, so 24 bytes hold it with
        // the terminator.
        char digits[24];
        std::snprintf(digits, sizeof digits, "%llu", n);
        return raw(digits);
    }
};

}  // namespace

// Builds the object by hand in a fixed order of keys. What is absent is written as null and not
// left out, so a reader finds the same top-level keys on every machine.
std::string driver_status_json(const DriverFacts &f, const std::vector<Finding> &findings) {
    char windows[256];
    std::snprintf(windows, sizeof windows,
                  "{\"version\": \"%u.%u\", \"build\": %u, \"is_64bit\": %s, \"process_32bit\": %s}",
                  f.windows.major, f.windows.minor, f.windows.build, f.windows.is_64bit ? "true" : "false",
                  f.windows.process_32bit ? "true" : "false");
    const char *access = f.port_access == Setting::kOn    ? "granted"
                         : f.port_access == Setting::kOff ? "refused"
                                                          : "not tried";
    JsonOut o;
    // "reachable" is the verdict and "device_opens" the bare fact; they differ when the device
    // opens but the port read faulted, which gives false and true.
    o.raw("{\"reachable\": ").flag(port_reachable(f));
    o.raw(", \"device_opens\": ").flag(f.reachable);
    o.raw(", \"port_access\": ").str(access);
    // The reason concerns the failed open only. With a device that opens but refuses port access
    // it is null, and "port_access" says "refused".
    o.raw(", \"reason\": ").str_or_null(!f.reachable, f.reason);
    o.raw(",\n \"library\": {\"path\": ").str(f.library.path);
    o.raw(", \"usable\": ").flag(f.library.problem.empty());
    o.raw(", \"problem\": ").str_or_null(!f.library.problem.empty(), f.library.problem);
    o.raw(", \"simulated\": ").flag(f.library.simulated).raw("}");
    o.raw(",\n \"windows\": ").raw(windows).raw(",\n \"elevated\": ").flag(f.elevated);
    o.raw(",\n \"service\": ");
    if (f.service.exists) {
        o.raw("{\"name\": \"giveio\", \"type\": ").num(f.service.type);
        o.raw(", \"kernel_driver\": ").flag(f.service.type == 1);
        o.raw(", \"start_type\": ").str(start_type_name(f.service.start_type));
        o.raw(", \"image_path\": ").str(f.service.image_path);
        o.raw(", \"state\": ").str(service_state_name(f.service.state));
        o.raw(", \"exit_code\": ").num(f.service.exit_code);
        o.raw(", \"exit_text\": ").str(exit_text(f)).raw("}");
    } else {
        o.raw("null");
    }
    o.raw(",\n \"driver_file\": ");
    if (f.file.path.empty()) {
        o.raw("null");
    } else {
        o.raw("{\"path\": ").str(f.file.path).raw(", \"exists\": ").flag(f.file.exists);
        o.raw(", \"size\": ");
        // A missing file gets null for size and hash, so that it cannot be mistaken for an
        // existing file of 0 bytes.
        if (f.file.exists) o.num(f.file.size);
        else o.raw("null");
        o.raw(", \"sha256\": ").str_or_null(f.file.exists, f.file.sha256).raw("}");
    }
    // setting_name() returns fixed words with nothing to escape, so the quotation marks stand in
    // the surrounding literals and raw() is enough.
    o.raw(",\n \"policy\": {\"hvci\": \"").raw(setting_name(f.policy.hvci));
    o.raw("\", \"vulnerable_driver_blocklist\": \"").raw(setting_name(f.policy.blocklist));
    o.raw("\", \"secure_boot\": \"").raw(setting_name(f.policy.secure_boot));
    o.raw("\", \"test_signing\": \"").raw(setting_name(f.policy.test_signing)).raw("\"},\n \"other_drivers\": [");
    for (std::size_t i = 0; i < f.other_drivers.size(); ++i) o.raw(i ? ", " : "").str(f.other_drivers[i]);
    o.raw("],\n \"findings\": [");
    // The list is written in the order given; most serious first holds because diagnose() returned
    // it that way.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &x = findings[i];
        o.raw(i ? "," : "").raw("\n  {\"id\": ").str(x.id).raw(", \"severity\": ").str(x.severity);
        o.raw(", \"text\": ").str(x.text).raw(", \"remedy\": ").str(x.remedy).raw("}");
    }
    o.raw("\n]}\n");
    return o.text;
}

// Shows the same facts as the JSON, one labelled line each, followed by the findings. The labels
// are padded by hand so that the values line up.
std::string driver_status_text(const DriverFacts &f, const std::vector<Finding> &findings) {
    char line[512];
    std::string out;
    std::snprintf(line, sizeof line, "Windows:      %u.%u build %u, %s; this process is %s\n",
                  f.windows.major, f.windows.minor, f.windows.build,
                  f.windows.is_64bit ? "64-bit" : "32-bit", f.windows.process_32bit ? "32-bit" : "64-bit");
    out += line;
    out += std::string("Rights:       ") + (f.elevated ? "elevated (administrator)" : "not elevated") + "\n";
    if (f.service.exists) {
        // The string returned by exit_text() is a temporary; it lives until the end of this
        // statement, so its c_str() is valid for the call but must not be kept for later.
        std::snprintf(line, sizeof line,
                      "Service:      giveio, %s, start %s, %s; last start: %u (%s)\n",
                      f.service.type == 1 ? "kernel driver" : "not a kernel driver",
                      start_type_name(f.service.start_type), service_state_name(f.service.state),
                      static_cast<unsigned>(f.service.exit_code), exit_text(f).c_str());
        out += line;
        // Paths are appended as strings and not through the fixed buffer, so a long one is not
        // cut.
        out += "Image path:   " + f.service.image_path + "\n";
    } else {
        out += "Service:      giveio is not installed\n";
    }
    if (!f.file.path.empty()) {
        out += "Driver file:  " + f.file.path +
               (f.file.exists ? ", " + std::to_string(f.file.size) + " bytes, SHA-256 " + f.file.sha256
                              : std::string(", missing")) + "\n";
    }
    out += std::string("Policy:       memory integrity ") + setting_words(f.policy.hvci) +
           ", vulnerable-driver blocklist " + setting_words(f.policy.blocklist) + ", Secure Boot " +
           setting_words(f.policy.secure_boot) + ", test signing " + setting_words(f.policy.test_signing) + "\n";
    out += "Other drivers: ";
    if (f.other_drivers.empty()) out += "none";
    for (std::size_t i = 0; i < f.other_drivers.size(); ++i) out += (i ? ", " : "") + f.other_drivers[i];
    // Follows the same precedence as diagnose(): a problem hides the simulated mark, and a usable,
    // real library shows its path alone.
    out += "\nLibrary:      " + f.library.path +
           (!f.library.problem.empty() ? ": " + f.library.problem
            : f.library.simulated      ? std::string(" (the simulated variant)")
                                       : std::string()) + "\n";
    // The open is judged before the port access, because the access result has a meaning only for
    // a device that opens.
    out += "Device:       \\\\.\\giveio " +
           (!f.reachable                          ? "does not open: " + f.reason
            : f.port_access == Setting::kOn  ? std::string("opens, and grants port access")
            : f.port_access == Setting::kOff ? std::string("opens, but grants no port access")
                                             : std::string("opens (port access not tried)")) + "\n";
    out += "\nFindings, most serious first:\n";
    for (const Finding &x : findings) {
        out += "  [" + x.severity + "] " + x.text + "\n          " + x.remedy + "\n";
    }
    return out;
}

}  // namespace cli
