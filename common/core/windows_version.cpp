/*
 * Compares version pairs, major first, so that 10.0 passes where 6.2 is asked for, and builds the
 * feature and elevation answers on that.
 */
#include "core/windows_version.h"

namespace cli {

bool at_least(WindowsVersion v, unsigned major, unsigned minor) {
    return v.major > major || (v.major == major && v.minor >= minor);
}

bool has_token_elevation(WindowsVersion v) { return at_least(v, 6, 0); }
bool has_secure_boot(WindowsVersion v) { return at_least(v, 6, 2); }
bool has_memory_integrity(WindowsVersion v) { return at_least(v, 10, 0); }
bool has_driver_blocklist(WindowsVersion v) { return at_least(v, 10, 0); }

Setting policy_setting(bool system_has_it, Setting read) {
    return system_has_it ? read : Setting::kNotApplicable;
}

bool is_elevated(WindowsVersion v, const ElevationAnswers &a) {
    if (has_token_elevation(v) && a.token_elevation_read) return a.token_elevated;
    // A failed query counts as no: with neither answer read, the process is not elevated.
    return a.membership_read && a.administrators_member;
}

}  // namespace cli
