// What `tarvik driver install|start|stop|uninstall` does, decided from the
// facts gathered first: a pure function, so that every path (the
// not-elevated one included, which Wine cannot show) is tested on the host.
// The Windows side (commands/driver.cpp) carries the plan out.
#ifndef TARVIK_CLI_DRIVER_PLAN_H
#define TARVIK_CLI_DRIVER_PLAN_H

#include <string>
#include <vector>

namespace cli {

enum class DriverCommand { kInstall, kStart, kStop, kUninstall };

struct PlanFacts {
    bool elevated = false;
    bool windows_64bit = false;
    bool service_exists = false;
    bool service_running = false;
    std::string sha256_in_place;  // of the file install copies to; "" when there is none
    std::string sha256_new;       // of the FILE given to install
};

enum class DriverStep {
    kStop,       // stop the running service (so that its file can be replaced)
    kCopy,       // copy FILE over the driver in place
    kConfigure,  // create the service, or set its type, start type and image path
    kStart,      // start it (running already is fine)
    kRemove,     // stop and delete the service, and the file install copied
};

struct DriverPlan {
    int exit_code = 0;             // when refused before any step: 1 or 3
    std::string refusal;           // why, for stderr ("" when the steps run)
    std::vector<DriverStep> steps; // in order; empty when refused
    std::string note;              // said before the steps ("" for none)
};

DriverPlan plan_driver_command(DriverCommand command, const PlanFacts &facts);

}  // namespace cli

#endif
