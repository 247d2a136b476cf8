// What each Windows has, as pure functions of its version numbers, so that
// the decisions that Wine cannot show (it answers every call whatever
// version it reports) are tested on the host for every version:
//   5.1 XP, 5.2 Server 2003 / XP x64, 6.0 Vista, 6.1 7, 6.2 8, 6.3 8.1, 10.0 10 and 11.
#ifndef TARVIK_CORE_WINDOWS_VERSION_H
#define TARVIK_CORE_WINDOWS_VERSION_H

#include "core/driver_facts.h"

namespace cli {

struct WindowsVersion {
    unsigned major = 0, minor = 0;
};

// At least `major`.`minor`.
bool at_least(WindowsVersion v, unsigned major, unsigned minor);

// A token that says whether it is elevated (TokenElevation): Vista on.
bool has_token_elevation(WindowsVersion v);
// Secure Boot: Windows 8 on.
bool has_secure_boot(WindowsVersion v);
// Memory integrity (HVCI) and the vulnerable-driver blocklist: Windows 10 on.
bool has_memory_integrity(WindowsVersion v);
bool has_driver_blocklist(WindowsVersion v);

// A policy value as the system has it: not applicable where the feature
// does not exist, else what was read (unknown where it could not be).
Setting policy_setting(bool system_has_it, Setting read);

// Whether this process has an administrator's rights.  Where the token can
// say whether it is elevated (Vista on), it decides; where it cannot (XP,
// or the query failed), membership of the Administrators group does,
// which on Vista and later is false for a filtered (not elevated) token.
struct ElevationAnswers {
    bool token_elevation_read = false;  // GetTokenInformation(TokenElevation) succeeded
    bool token_elevated = false;
    bool membership_read = false;       // CheckTokenMembership(Administrators) succeeded
    bool administrators_member = false;
};
bool is_elevated(WindowsVersion v, const ElevationAnswers &answers);
// The questions asked, in order, and the verdict: the token only where it
// can say (Vista on), the group where it was not asked or its query
// failed.  `ask_token(&elevated)` and `ask_group(&member)` return whether
// their query succeeded; the front end makes them with advapi32.
template <typename AskToken, typename AskGroup>
bool elevated_by(WindowsVersion v, AskToken ask_token, AskGroup ask_group) {
    ElevationAnswers a;
    if (has_token_elevation(v)) a.token_elevation_read = ask_token(&a.token_elevated);
    if (!a.token_elevation_read) a.membership_read = ask_group(&a.administrators_member);
    return is_elevated(v, a);
}

}  // namespace cli

#endif
