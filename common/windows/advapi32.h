// advapi32.dll, loaded when a command first needs it (the services, the
// registry, the token, the crypto API), not as the program starts: most
// commands never touch it, and loading it costs about as much as the rest
// of tarvik.exe's start-up.
//
// Each function is called through advapi32(), whose members have the
// types that <windows.h> declares.  The list below is also read by the
// XP import check (tests/package/check_imports.py): every name in it must
// be one that the advapi32.dll of Windows XP SP2 exports.
#ifndef TARVIK_COMMON_ADVAPI32_H
#define TARVIK_COMMON_ADVAPI32_H

#include <windows.h>
#include <wincrypt.h>

// clang-format off
#define TARVIK_ADVAPI32_FUNCTIONS(X) \
    X(AllocateAndInitializeSid)     \
    X(ChangeServiceConfigA)         \
    X(CheckTokenMembership)         \
    X(CloseServiceHandle)           \
    X(ControlService)               \
    X(CreateServiceA)               \
    X(CryptAcquireContextA)         \
    X(CryptCreateHash)              \
    X(CryptDestroyHash)             \
    X(CryptGetHashParam)            \
    X(CryptHashData)                \
    X(CryptReleaseContext)          \
    X(DeleteService)                \
    X(FreeSid)                      \
    X(GetTokenInformation)          \
    X(OpenProcessToken)             \
    X(OpenSCManagerA)               \
    X(OpenServiceA)                 \
    X(QueryServiceConfigA)          \
    X(QueryServiceStatus)           \
    X(QueryServiceStatusEx)         \
    X(RegCloseKey)                  \
    X(RegOpenKeyExA)                \
    X(RegQueryValueExA)             \
    X(StartServiceA)
// clang-format on

namespace cli {

struct Advapi32 {
#define TARVIK_ADVAPI32_MEMBER(name) decltype(&::name) name = nullptr;
    TARVIK_ADVAPI32_FUNCTIONS(TARVIK_ADVAPI32_MEMBER)
#undef TARVIK_ADVAPI32_MEMBER
};

// advapi32.dll's functions, loaded on the first call.  A Windows without
// one of them (none that tarvik runs on) is an internal error.
const Advapi32 &advapi32();

}  // namespace cli

#endif
