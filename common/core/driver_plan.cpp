/*
 * Decides which steps a driver command takes, or why it is refused, and touches nothing itself.
 * Missing rights refuse any command first; start, stop and uninstall then map to one step each,
 * while install goes on to compare Windows and the two files.
 */
#include "driver_plan.h"

#include "command_line.h"

namespace cli {

namespace {

const char *name_of(DriverCommand command) {
    switch (command) {
        case DriverCommand::kInstall: return "tarvik driver install";
        case DriverCommand::kStart: return "tarvik driver start";
        case DriverCommand::kStop: return "tarvik driver stop";
        default: return "tarvik driver uninstall";
    }
}

}  // namespace

DriverPlan plan_driver_command(DriverCommand command, const PlanFacts &f) {
    DriverPlan plan;
    if (!f.elevated) {
        plan.exit_code = kNotAllowed;
        plan.refusal = std::string(name_of(command)) +
                       " needs administrator rights; run it from a command prompt opened with Run "
                       "as administrator (nothing was changed)";
        return plan;
    }
    switch (command) {
        case DriverCommand::kStart: plan.steps = {DriverStep::kStart}; return plan;
        case DriverCommand::kStop: plan.steps = {DriverStep::kStop}; return plan;
        case DriverCommand::kUninstall: plan.steps = {DriverStep::kRemove}; return plan;
        case DriverCommand::kInstall: break;
    }
    // Asked only for install, so stop and uninstall still work on 64-bit Windows.
    if (f.windows_64bit) {
        plan.exit_code = kFailed;
        plan.refusal = "Windows is 64-bit: this driver serves only 32-bit Windows, so it cannot be "
                       "installed here (nothing was changed)";
        return plan;
    }
    // Without the empty test, two missing hashes would count as the same file and the copy would
    // be skipped.
    if (!f.sha256_in_place.empty() && f.sha256_in_place == f.sha256_new) {
        // The same file: nothing to copy, and a running driver keeps running.
        plan.note = "the driver in place is the same file (SHA-256 " + f.sha256_new + "): not copied";
        plan.steps = {DriverStep::kConfigure, DriverStep::kStart};
        return plan;
    }
    // The stop has to come before the copy, which replaces the running driver's file; a service
    // that is not running needs no stop.
    if (f.service_exists && f.service_running) plan.steps.push_back(DriverStep::kStop);
    plan.steps.insert(plan.steps.end(), {DriverStep::kCopy, DriverStep::kConfigure, DriverStep::kStart});
    return plan;
}

}  // namespace cli
