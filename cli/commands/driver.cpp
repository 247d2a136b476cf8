// tarvik driver ...: why the giveio driver does not load, and installing,
// starting, stopping and removing it through the Service Control Manager.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/driver_facts.h"
#include "groups.h"
#include "windows/driver_system.h"
#include "windows/library.h"

namespace cli {

namespace {

namespace ds = driver_system;

DriverFacts facts_now() {
    const bool reachable = lib().Test_Tarvik() == 0;
    return ds::gather(reachable, reachable ? std::string() : port::open_failure_reason());
}

int report(const Parsed &parsed, const DriverFacts &facts) {
    const std::vector<Finding> findings = diagnose(facts);
    const std::string text = parsed.has("--json") ? driver_status_json(facts, findings)
                                                  : driver_status_text(facts, findings);
    std::fputs(text.c_str(), stdout);
    return facts.reachable ? kSuccess : kFailed;
}

// The checks every changing command makes first, before touching anything.
int needs_administrator(const char *what) {
    if (ds::elevated()) return kSuccess;
    std::fprintf(stderr,
                 "tarvik: %s needs administrator rights; run it from a command prompt opened "
                 "with Run as administrator (nothing was changed)\n",
                 what);
    return kNotAllowed;
}

int windows_refused(const std::string &step, std::uint32_t error) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik: %s failed: error %u, %s\n", step.c_str(), static_cast<unsigned>(error),
                 win32_error_text(error).c_str());
    return kFailed;
}

int status(const Context &c) { return report(c.parsed, facts_now()); }

int install(const Context &c) {
    if (int code = needs_administrator("tarvik driver install")) return code;
    if (ds::windows_is_64bit()) {
        std::fprintf(stderr,
                     "tarvik: Windows is 64-bit: this driver serves only 32-bit Windows, so it "
                     "cannot be installed here (nothing was changed)\n");
        return kFailed;
    }
    const std::string &file = c.parsed.args[0];
    std::ifstream in(file.c_str(), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tarvik: FILE '%s' cannot be read: it does not exist, or access is denied\n",
                     file.c_str());
        return kUsage;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string problem = check_driver_image(bytes.str());
    if (!problem.empty()) {
        std::fprintf(stderr, "tarvik: FILE '%s' is not a kernel driver for 32-bit Windows: %s\n",
                     file.c_str(), problem.c_str());
        return kUsage;
    }
    const std::string &start = c.parsed.options.count("--start") ? c.parsed.options.at("--start") : "demand";
    const std::uint32_t start_type = start == "system" ? 1 : start == "auto" ? 2 : 3;
    std::string step;
    if (std::uint32_t e = ds::copy_driver(file, &step)) return windows_refused(step, e);
    std::printf("copied %s to %s\n", file.c_str(), ds::installed_file().c_str());
    if (std::uint32_t e = ds::create_or_update_service(start_type, &step)) return windows_refused(step, e);
    std::printf("service giveio: kernel driver, start %s, image path %s\n", start.c_str(),
                ds::kInstalledImagePath);
    if (std::uint32_t e = ds::start_service(&step)) {
        std::printf("Windows refused to start the driver: error %u, %s\n\n", static_cast<unsigned>(e),
                    win32_error_text(e).c_str());
        report(c.parsed, facts_now());
        return kFailed;
    }
    std::printf("service giveio started\n\n");
    return report(c.parsed, facts_now());
}

int start(const Context &) {
    if (int code = needs_administrator("tarvik driver start")) return code;
    std::string step;
    if (std::uint32_t e = ds::start_service(&step)) return windows_refused(step, e);
    std::printf("service giveio: running\n");
    return kSuccess;
}

int stop(const Context &) {
    if (int code = needs_administrator("tarvik driver stop")) return code;
    std::string step;
    if (std::uint32_t e = ds::stop_service(&step)) return windows_refused(step, e);
    std::printf("service giveio: stopped\n");
    return kSuccess;
}

int uninstall(const Context &) {
    if (int code = needs_administrator("tarvik driver uninstall")) return code;
    bool existed = false, removed_file = false;
    std::string step;
    if (std::uint32_t e = ds::remove_service(&existed, &removed_file, &step)) return windows_refused(step, e);
    if (!existed) {
        std::printf("service giveio: not installed, nothing to remove\n");
        return kSuccess;
    }
    std::printf("service giveio: stopped and deleted\n");
    std::printf(removed_file ? "removed %s\n" : "left %s alone: the service did not point at it\n",
                ds::installed_file().c_str());
    return kSuccess;
}

}  // namespace

std::vector<Command> driver_commands() {
    std::vector<Command> rows;
    Command c;
    c.name = "driver status";
    c.summary = "Why the giveio driver does or does not load: facts and findings";
    c.options = {{"--json", "", "Print the facts and findings as one JSON object", {}}};
    c.details = "Reads only, and needs no administrator rights. Exit 0 when \\\\.\\giveio opens, 1 when not.";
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
