// tarvik driver ...: why the giveio driver does not load, and installing,
// starting, stopping and removing it through the Service Control Manager.
#include <windows.h>

#include <cstdio>

#include "core/driver_facts.h"
#include "core/driver_plan.h"
#include "groups.h"
#include "windows/console.h"
#include "windows/diagnosis.h"
#include "windows/driver_system.h"
#include "windows/library.h"
#include "windows/text.h"

namespace cli {

namespace {

namespace ds = driver_system;

// Prints the facts and the findings drawn from them. The exit code depends on whether the port can
// be reached and not on the number of findings, so a report with findings can still end in 0.
int report(const Parsed &parsed, const DriverFacts &facts) {
    const std::vector<Finding> findings = diagnose(facts);
    const std::string text = parsed.has("--json") ? driver_status_json(facts, findings)
                                                  : driver_status_text(facts, findings);
    print_text(text);
    return port_reachable(facts) ? kSuccess : kFailed;
}

// A Windows error in one line: the step, the code, Windows' text and,
// where one exists, what to do.
std::string refused_text(const std::string &step, std::uint32_t error) {
    const std::string remedy = win32_error_remedy(error, ds::elevated());
    // The remedy is a sentence of its own after Windows' text and is left out, with its full stop,
    // when there is none.
    return step + " failed: " + windows_error_text(error) + (remedy.empty() ? "" : ". " + remedy);
}

// Output is flushed first so that the steps already reported appear ahead of the error, which goes
// to stderr.
int windows_refused(const std::string &step, std::uint32_t error) {
    flush_output();
    std::fprintf(stderr, "tarvik: %s\n", refused_text(step, error).c_str());
    return kFailed;
}

// Fills in only what can be known without looking at files or services. The start, stop and
// uninstall plans need no more; install adds the hashes and the state of the service itself.
PlanFacts plan_facts() {
    PlanFacts f;
    f.elevated = ds::elevated();
    f.windows_64bit = ds::windows_is_64bit();
    return f;
}

// A plan refused before any step: its words on stderr, and its exit code.
int refuse(const DriverPlan &plan) {
    std::fprintf(stderr, "tarvik: %s\n", plan.refusal.c_str());
    return plan.exit_code;
}

int status(const Context &c) { return report(c.parsed, facts_now()); }

// Reads the driver FILE (a UTF-8 path); "" and the bytes, or the usage error.
std::string read_driver_file(const std::string &file, std::string *bytes) {
    const std::wstring wide = widen(file);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would be
    // taken for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "FILE '" + file + "' is a folder; give the driver file itself, such as " + file +
               "\\giveio.sys";
    }
    HANDLE in = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (in == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return "FILE '" + file + "' cannot be read: " +
               (attributes == INVALID_FILE_ATTRIBUTES ? std::string("it does not exist")
                                                      : windows_error_text(error));
    }
    // Read only as far as a driver can reach: a device (such as /dev/zero)
    // or a huge file is refused, not read on.
    char buffer[65536];
    DWORD n = 0;
    bool too_large = false;
    // The limit is tested after each append, so at most one buffer more than kLargestDriver is
    // held in memory, even if the input never ends.
    while (ReadFile(in, buffer, sizeof buffer, &n, NULL) && n > 0) {
        bytes->append(buffer, n);
        if (bytes->size() > ds::kLargestDriver) {
            too_large = true;
            break;
        }
    }
    CloseHandle(in);
    if (too_large) {
        // Shifting right by 20 turns bytes into whole megabytes.
        return "FILE '" + file + "' is not a kernel driver for 32-bit Windows: it is larger than " +
               std::to_string(ds::kLargestDriver >> 20) + " MB (or no file at all, but a device)";
    }
    const std::string problem = check_driver_image(*bytes);
    if (!problem.empty()) return "FILE '" + file + "' is not a kernel driver for 32-bit Windows: " + problem;
    return "";
}

// Plans twice. The first plan needs only the rights and the kind of Windows, so a hopeless install
// is refused before FILE is read. The second knows the hashes and the service's state and gives
// the steps to run. The bytes that were checked are the ones copied.
int install(const Context &c) {
    PlanFacts pf = plan_facts();
    if (!pf.elevated || pf.windows_64bit) return refuse(plan_driver_command(DriverCommand::kInstall, pf));
    const std::string &file = c.parsed.args[0];
    std::string bytes;
    const std::string unreadable = read_driver_file(file, &bytes);
    if (!unreadable.empty()) {
        std::fprintf(stderr, "tarvik: %s\n", unreadable.c_str());
        return kUsage;
    }
    // sha256_of has to be given somewhere to put the size and the existence; only the hashes are
    // used here, for the plan to compare.
    std::uint64_t size = 0;
    bool exists = false;
    pf.sha256_new = ds::sha256_of(file, &size, &exists);
    pf.sha256_in_place = ds::sha256_of(ds::installed_file(), &size, &exists);
    pf.service_exists = ds::service_exists(&pf.service_running);
    const DriverPlan plan = plan_driver_command(DriverCommand::kInstall, pf);
    if (!plan.refusal.empty()) return refuse(plan);
    if (!plan.note.empty()) print("%s\n", plan.note.c_str());

    // When the option is absent the result is a temporary string, which the const reference keeps
    // alive to the end of the function.
    const std::string &start = c.parsed.options.count("--start") ? c.parsed.options.at("--start") : "demand";
    // The service start types of Windows: 1 is system, 2 is auto and 3 is demand. The option
    // offers just these three words, so the last case is demand.
    const std::uint32_t start_type = start == "system" ? 1 : start == "auto" ? 2 : 3;
    std::string step;
    // Runs the steps in the plan's order and returns at the first that fails. Steps already done
    // are not undone. `step` receives the name of the action that failed, for the message.
    for (DriverStep s : plan.steps) {
        switch (s) {
            case DriverStep::kStop:
                if (std::uint32_t e = ds::stop_service(&step)) return windows_refused(step, e);
                print("service giveio: stopped, to replace its file\n");
                break;
            case DriverStep::kCopy:
                if (std::uint32_t e = ds::copy_driver(bytes, &step)) return windows_refused(step, e);
                print("copied %s to %s\n", file.c_str(), ds::installed_file().c_str());
                break;
            case DriverStep::kConfigure:
                if (std::uint32_t e = ds::create_or_update_service(start_type, &step)) {
                    return windows_refused(step, e);
                }
                print("service giveio: kernel driver, start %s, image path %s\n", start.c_str(),
                            ds::kInstalledImagePath);
                break;
            case DriverStep::kStart:
                // Unlike the other steps, a refused start ends in a full report, since the copy
                // and the service are already in place and the user needs to know why the driver
                // does not load.
                if (std::uint32_t e = ds::start_service(&step)) {
                    const std::string remedy = win32_error_remedy(e, true);
                    print("Windows refused to start the driver: %s%s\n", windows_error_text(e).c_str(),
                                remedy.empty() ? "" : (". " + remedy).c_str());
                    // What the install leaves, so that a fixed policy can be
                    // followed by a start, and how to take it away.
                    print("Left in place: the service giveio (start %s) and the file %s, so that once the cause "
                          "is fixed 'tarvik driver start' can try again; 'tarvik driver uninstall' removes both.\n\n",
                          start.c_str(), ds::installed_file().c_str());
                    // The start error is handed to facts_now so that the diagnosis can take it
                    // into account. The report's own exit code is ignored: the install has failed
                    // whatever it says.
                    report(c.parsed, facts_now(e));
                    return kFailed;
                }
                print("service giveio: running\n\n");
                break;
            // Listed so that the switch covers each step; it does nothing during an install.
            case DriverStep::kRemove: break;
        }
    }
    // The final word is whether the port can be reached, so an install whose steps all succeeded
    // still returns 1 if it cannot.
    return report(c.parsed, facts_now());
}

// Success here means that Windows accepted the start. Unlike install, it does not go on to test
// access to the port; driver status does that.
int start(const Context &) {
    const DriverPlan plan = plan_driver_command(DriverCommand::kStart, plan_facts());
    if (!plan.refusal.empty()) return refuse(plan);
    std::string step;
    if (std::uint32_t e = ds::start_service(&step)) return windows_refused(step, e);
    print("service giveio: running\n");
    return kSuccess;
}

int stop(const Context &) {
    const DriverPlan plan = plan_driver_command(DriverCommand::kStop, plan_facts());
    if (!plan.refusal.empty()) return refuse(plan);
    std::string step;
    if (std::uint32_t e = ds::stop_service(&step)) return windows_refused(step, e);
    print("service giveio: stopped\n");
    return kSuccess;
}

int uninstall(const Context &) {
    const DriverPlan plan = plan_driver_command(DriverCommand::kUninstall, plan_facts());
    if (!plan.refusal.empty()) return refuse(plan);
    bool existed = false, removed_file = false;
    std::string step;
    if (std::uint32_t e = ds::remove_service(&existed, &removed_file, &step)) return windows_refused(step, e);
    // A missing service counts as success, so uninstall can be repeated or run as a precaution.
    if (!existed) {
        print("service giveio: not installed, nothing to remove\n");
        return kSuccess;
    }
    print("service giveio: stopped and deleted\n");
    // Both formats take exactly one %s, the path of the installed file. The file is left when the
    // service's image path was a different one, as it may then belong to something else.
    print(removed_file ? "removed %s\n" : "left %s alone: the service did not point at it\n",
                ds::installed_file().c_str());
    return kSuccess;
}

}  // namespace

// One Command object is reused and set back to empty before each entry. Without that, "driver
// start" would inherit the FILE argument and the --start option of "driver install".
std::vector<Command> driver_commands() {
    std::vector<Command> rows;
    Command c;
    c.name = "driver status";
    c.summary = "Why the giveio driver does or does not load: facts and findings";
    c.options = {{"--json", "", "Print the facts and findings as one JSON object", {}}};
    c.details = "Reads only, and needs no administrator rights. Exit 0 when \\\\.\\giveio opens and\n"
                "grants port access (one port read through tarvik.dll), 1 when not.";
    c.run = status;
    rows.push_back(c);

    c = Command();
    c.name = "driver install";
    c.summary = "Copy the driver to System32\\drivers, set up the giveio service, start it";
    c.args = {{"FILE", "The driver, giveio.sys: a native i386 image", {}}};
    c.options = {{"--start", "TYPE", "demand (default), auto or system", choice({"demand", "auto", "system"})}};
    c.details = "Needs administrator rights (exit 3 without). Running it twice leaves the same state.";
    c.run = install;
    rows.push_back(c);

    c = Command();
    c.name = "driver start";
    c.summary = "Start the giveio service (running already is fine)";
    c.run = start;
    rows.push_back(c);

    c = Command();
    c.name = "driver stop";
    c.summary = "Stop the giveio service";
    c.run = stop;
    rows.push_back(c);

    c = Command();
    c.name = "driver uninstall";
    c.summary = "Stop and delete the giveio service, and the driver file install copied";
    c.run = uninstall;
    rows.push_back(c);
    return rows;
}

}  // namespace cli
