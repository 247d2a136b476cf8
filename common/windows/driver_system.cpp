/*
 * Collects what Windows knows about the giveio driver, and installs, starts, stops and removes it
 * as a kernel service. gather reads the version, token, service record, driver file and registry
 * policies into one DriverFacts, leaving facts it could not read at their initial values or as
 * unknown. The service operations return a Win32 error code and name the failed step in *step. To
 * install, copy_driver and create_or_update_service come before start_service; remove_service
 * stops the driver before it deletes the service and the file. The image path constant ties these
 * together, since removal recognises the installed copy by it.
 */
#include "driver_system.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

#include "core/windows_version.h"
#include "windows/advapi32.h"
#include "windows/files.h"
#include "windows/text.h"

namespace cli {
namespace driver_system {

// The \SystemRoot form: Windows takes it and the plain "System32\..." form
// alike, and Wine only this one.
const char kInstalledImagePath[] = "\\SystemRoot\\System32\\drivers\\giveio.sys";

namespace {

const char kService[] = "giveio";

// Other port-I/O drivers, by the service names they usually install as.
const char *const kOtherDrivers[] = {"inpout32", "inpoutx64", "hwinterface", "hwinterfacex64",
                                     "WinRing0_1_2_0", "WinIo", "WinIo32", "dlportio",
                                     "UserPort", "PortTalk", "TVicPort", "directio"};

// On success n is the length without the terminating null; when the buffer is too small it is the
// size needed, so n < MAX_PATH tells the two apart. Either failure falls back to C:\Windows.
std::string system_root() {
    char path[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string("C:\\Windows");
}

// Keeps "off" apart from "cannot tell": a missing key or value, or one that is not a REG_DWORD, is
// kUnknown, 0 is kOff and any other number is kOn.
Setting dword_setting(const char *key, const char *value) {
    DWORD data = 0, size = sizeof data, type = 0;
    HKEY k;
    if (advapi32().RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return Setting::kUnknown;
    const LONG rc = advapi32().RegQueryValueExA(k, value, NULL, &type, reinterpret_cast<BYTE *>(&data), &size);
    advapi32().RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return Setting::kUnknown;
    return data != 0 ? Setting::kOn : Setting::kOff;
}

Setting test_signing() {
    // Registry text may be stored without its terminating null. The zeroed buffer, offered one
    // byte short (1023 of 1024), always keeps a null at the end for the std::string made below.
    char data[1024] = {0};
    DWORD size = sizeof data - 1, type = 0;
    HKEY k;
    if (advapi32().RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &k) != ERROR_SUCCESS) {
        return Setting::kUnknown;
    }
    const LONG rc = advapi32().RegQueryValueExA(k, "SystemStartOptions", NULL, &type, reinterpret_cast<BYTE *>(data), &size);
    advapi32().RegCloseKey(k);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Setting::kUnknown;
    std::string options(data);
    // Upper-cased by hand, ASCII letters only, so that the search finds the option in whatever
    // case it was stored, and the locale plays no part.
    for (char &c : options) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return options.find("TESTSIGNING") != std::string::npos ? Setting::kOn : Setting::kOff;
}

}  // namespace

// *exists tells whether the file could be opened, so "" with *exists true means that the hashing
// failed. *size is set only when the open succeeds; the caller must initialise it.
std::string sha256_of(const std::string &path, std::uint64_t *size, bool *exists) {
    *exists = false;
    // Without FILE_SHARE_WRITE the open fails while another process has the file open for writing,
    // and none can open it so during the hashing. FILE_SHARE_DELETE still lets it be renamed or
    // deleted meanwhile.
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return "";
    *exists = true;
    LARGE_INTEGER length;
    GetFileSizeEx(file, &length);
    *size = static_cast<std::uint64_t>(length.QuadPart);
    std::string hex;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container, which a plain hash does not need. If
    // the first call fails the second is not made and hash stays 0, which the cleanup below relies
    // on.
    if (advapi32().CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        advapi32().CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        BYTE buffer[8192];
        DWORD n = 0;
        bool ok = true;
        while (ok && ReadFile(file, buffer, sizeof buffer, &n, NULL) && n > 0) {
            ok = advapi32().CryptHashData(hash, buffer, n, 0) != 0;
        }
        BYTE digest[32];
        DWORD digest_size = sizeof digest;
        if (ok && advapi32().CryptGetHashParam(hash, HP_HASHVAL, digest, &digest_size, 0)) {
            for (DWORD i = 0; i < digest_size; ++i) {
                char two[3];
                // Two digits for each byte, with the leading zero kept: 10 becomes "0a", so 32
                // bytes always give 64 characters.
                std::snprintf(two, sizeof two, "%02x", digest[i]);
                hex += two;
            }
        }
    }
    // The hash object belongs to the provider and so has to go first.
    if (hash != 0) advapi32().CryptDestroyHash(hash);
    if (provider != 0) advapi32().CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return hex;
}

namespace {

// Owns both handles, so that the functions below can return at any step. The service is closed
// before the manager it was opened from, and a handle that was never opened is skipped.
struct Handles {
    SC_HANDLE manager = NULL, service = NULL;
    ~Handles() {
        if (service != NULL) advapi32().CloseServiceHandle(service);
        if (manager != NULL) advapi32().CloseServiceHandle(manager);
    }
};

// Returns 0 with both handles set, or the error with *step filled. When only the service fails to
// open, the manager handle stays in *h, and gather goes on to use it. Callers pass just the rights
// they need, so that a query does not demand the rights to stop or delete.
std::uint32_t open_service(Handles *h, DWORD manager_access, DWORD access, std::string *step) {
    h->manager = advapi32().OpenSCManagerA(NULL, NULL, manager_access);
    if (h->manager == NULL) {
        *step = "opening the Service Control Manager";
        return GetLastError();
    }
    h->service = advapi32().OpenServiceA(h->manager, kService, access);
    if (h->service == NULL) {
        *step = "opening the giveio service";
        return GetLastError();
    }
    return 0;
}

std::string image_path_of(SC_HANDLE service) {
    DWORD needed = 0;
    // The first call, with no buffer, is expected to fail and only reports the size needed. The
    // structure's strings lie in that same buffer, so the path is returned as a copy before the
    // buffer goes.
    advapi32().QueryServiceConfigA(service, NULL, 0, &needed);
    std::vector<BYTE> buffer(needed > 0 ? needed : 1);
    QUERY_SERVICE_CONFIGA *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buffer.data());
    if (!advapi32().QueryServiceConfigA(service, config, needed, &needed)) return "";
    return config->lpBinaryPathName != NULL ? config->lpBinaryPathName : "";
}

}  // namespace

namespace {

// RtlGetVersion tells the truth where GetVersionEx is shimmed (8.1 on);
// all zero when it cannot be asked.
OSVERSIONINFOW os_version() {
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW *);
    RtlGetVersionFn get_version = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns an NTSTATUS, where 0 is success; on anything else the structure is
    // cleared, so that no half-filled version gets out.
    if (get_version == nullptr || get_version(&version) != 0) {
        version = OSVERSIONINFOW();
        version.dwOSVersionInfoSize = sizeof version;
    }
    return version;
}

}  // namespace

WindowsVersion windows_version() {
    const OSVERSIONINFOW version = os_version();
    WindowsVersion v;
    v.major = version.dwMajorVersion;
    v.minor = version.dwMinorVersion;
    return v;
}

bool elevated() {
    // Both lambdas return whether the question could be answered and put the answer itself in the
    // out parameter, so that a failed call is not taken for "no". The first reads TokenElevation,
    // which Windows has from Vista on; the second asks for membership of the Administrators group.
    return elevated_by(
        windows_version(),
        [](bool *elevated) {
            HANDLE token = NULL;
            if (!advapi32().OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
            TOKEN_ELEVATION elevation = {0};
            DWORD size = 0;
            const bool read =
                advapi32().GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
            *elevated = elevation.TokenIsElevated != 0;
            CloseHandle(token);
            return read;
        },
        [](bool *member) {
            SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
            PSID administrators = NULL;
            if (!advapi32().AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                                     0, 0, 0, 0, &administrators)) {
                return false;
            }
            BOOL is_member = FALSE;
            // A NULL token means the caller's own. Only an enabled group counts: an
            // administrator's filtered token under UAC carries the group for denial only and gives
            // FALSE.
            const bool read = advapi32().CheckTokenMembership(NULL, administrators, &is_member) != 0;
            *member = is_member != FALSE;
            advapi32().FreeSid(administrators);
            return read;
        });
}

bool windows_is_64bit() {
    BOOL wow64 = FALSE;
    // A process running under WOW64 is a 32-bit one on 64-bit Windows. A failed call counts as
    // false.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The file written and the image path recorded come from the same constant, so that remove_service
// can match one against the other.
std::string installed_file() { return resolve_image_path(kInstalledImagePath, system_root()); }

DriverFacts gather(bool reachable, const std::string &reason) {
    DriverFacts f;
    const OSVERSIONINFOW version = os_version();
    f.windows.major = version.dwMajorVersion;
    f.windows.minor = version.dwMinorVersion;
    f.windows.build = version.dwBuildNumber;
    const WindowsVersion v{f.windows.major, f.windows.minor};
    f.windows.is_64bit = windows_is_64bit();
    // This describes the program and is_64bit describes Windows: a 32-bit build on 64-bit Windows
    // sets both.
    f.windows.process_32bit = sizeof(void *) == 4;
    f.elevated = elevated();

    Handles h;
    std::string step;
    // Query rights only. If the service cannot be opened, the service and file facts keep their
    // initial values and the rest is still gathered.
    if (open_service(&h, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS, &step) == 0) {
        f.service.exists = true;
        DWORD needed = 0;
        advapi32().QueryServiceConfigA(h.service, NULL, 0, &needed);
        std::vector<BYTE> buffer(needed > 0 ? needed : 1);
        QUERY_SERVICE_CONFIGA *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buffer.data());
        if (advapi32().QueryServiceConfigA(h.service, config, needed, &needed)) {
            f.service.type = config->dwServiceType;
            f.service.start_type = config->dwStartType;
            f.service.image_path = config->lpBinaryPathName != NULL ? config->lpBinaryPathName : "";
        }
        SERVICE_STATUS_PROCESS status = {};
        if (advapi32().QueryServiceStatusEx(h.service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&status),
                                 sizeof status, &needed)) {
            f.service.state = status.dwCurrentState;
            f.service.exit_code = status.dwWin32ExitCode;
            // Text goes only with a nonzero code; facts_now takes a 0 here as room for the error
            // of a start just tried.
            if (f.service.exit_code != 0) f.service.exit_text = windows_message(f.service.exit_code);
        }
        // The file hashed is the one the service names, not the one install would write, so a
        // service set up by hand is described by its own file.
        f.file.path = resolve_image_path(f.service.image_path, system_root());
        f.file.sha256 = sha256_of(f.file.path, &f.file.size, &f.file.exists);
    }
    // Reached without a giveio service too, since open_service leaves the manager open. A driver
    // is listed when its service opens for a status query, whether or not it is running.
    if (h.manager != NULL) {
        for (const char *name : kOtherDrivers) {
            SC_HANDLE other = advapi32().OpenServiceA(h.manager, name, SERVICE_QUERY_STATUS);
            if (other != NULL) {
                f.other_drivers.push_back(name);
                advapi32().CloseServiceHandle(other);
            }
        }
    }
    // Each policy only where this Windows has it.
    f.policy.hvci = policy_setting(
        has_memory_integrity(v),
        dword_setting("SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity",
                      "Enabled"));
    f.policy.blocklist = policy_setting(
        has_driver_blocklist(v),
        dword_setting("SYSTEM\\CurrentControlSet\\Control\\CI\\Config", "VulnerableDriverBlocklistEnable"));
    f.policy.secure_boot = policy_setting(
        has_secure_boot(v),
        dword_setting("SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State", "UEFISecureBootEnabled"));
    f.policy.test_signing = test_signing();
    f.reachable = reachable;
    f.reason = reason;
    return f;
}

std::uint32_t copy_driver(const std::string &bytes, std::string *step) {
    // The bytes that were checked, not the file again (it may have changed
    // since); whole or not at all.
    const std::string to = installed_file();
    if (std::uint32_t error = write_whole(to, bytes)) {
        *step = "copying the driver to " + to;
        return error;
    }
    return 0;
}

// Reconfigures the service if it opens and creates it otherwise, so that installing over an
// existing service works. Neither way starts the driver: start_service does that.
std::uint32_t create_or_update_service(std::uint32_t start_type, std::string *step) {
    SC_HANDLE manager = advapi32().OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (manager == NULL) {
        *step = "opening the Service Control Manager";
        return GetLastError();
    }
    // Holds the error of the failed step, because closing the handles below may change what
    // GetLastError gives.
    std::uint32_t error = 0;
    SC_HANDLE service = advapi32().OpenServiceA(manager, kService, SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG);
    if (service != NULL) {
        // The image path is overwritten even if it pointed elsewhere, so from here on
        // remove_service will take the installed file as its own. The NULL arguments leave the
        // load group, dependencies, account and password as they are.
        if (!advapi32().ChangeServiceConfigA(service, SERVICE_KERNEL_DRIVER, start_type, SERVICE_ERROR_NORMAL,
                                  kInstalledImagePath, NULL, NULL, NULL, NULL, NULL, kService)) {
            *step = "updating the giveio service";
            error = GetLastError();
        }
    } else {
        service = advapi32().CreateServiceA(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                 start_type, SERVICE_ERROR_NORMAL, kInstalledImagePath, NULL, NULL,
                                 NULL, NULL, NULL);
        if (service == NULL) {
            *step = "creating the giveio service";
            error = GetLastError();
        }
    }
    if (service != NULL) advapi32().CloseServiceHandle(service);
    advapi32().CloseServiceHandle(manager);
    return error;
}

std::uint32_t start_service(std::string *step) {
    Handles h;
    if (std::uint32_t e = open_service(&h, SC_MANAGER_CONNECT, SERVICE_START, step)) return e;
    if (!advapi32().StartServiceA(h.service, 0, NULL)) {
        const DWORD error = GetLastError();
        // The wanted state is already reached, so this is success and *step stays untouched.
        if (error == ERROR_SERVICE_ALREADY_RUNNING) return 0;
        *step = "starting the giveio service";
        return error;
    }
    return 0;
}

namespace {

// Stops the service and waits until it has stopped (a driver stops as its
// unload routine returns), so that its file can be replaced or removed.
std::uint32_t stop_and_wait(SC_HANDLE service, std::string *step) {
    SERVICE_STATUS status;
    // The handle needs SERVICE_STOP for this call and SERVICE_QUERY_STATUS for the loop below;
    // both callers ask for the two. The call also fills in status, which the loop tests before its
    // first sleep.
    if (!advapi32().ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = GetLastError();
        // Not running is what the caller wanted, so there is nothing to wait for.
        if (error == ERROR_SERVICE_NOT_ACTIVE) return 0;
        *step = "stopping the giveio service";
        return error;
    }
    // At most 100 sleeps of 50 ms, about 5 seconds; a driver that has already stopped skips the
    // loop.
    for (int i = 0; i < 100 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
        Sleep(50);
        if (!advapi32().QueryServiceStatus(service, &status)) break;
    }
    // No single call has failed when the time is up, so a fixed code is returned in place of
    // GetLastError.
    if (status.dwCurrentState != SERVICE_STOPPED) {
        *step = "waiting for the giveio service to stop";
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    return 0;
}

}  // namespace

std::uint32_t stop_service(std::string *step) {
    Handles h;
    if (std::uint32_t e = open_service(&h, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS, step)) return e;
    return stop_and_wait(h.service, step);
}

// True means that the service could be opened for a query. One that is stopped, or still starting
// or stopping, gives true with *running false.
bool service_exists(bool *running) {
    *running = false;
    Handles h;
    std::string step;
    if (open_service(&h, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, &step) != 0) return false;
    SERVICE_STATUS status;
    *running = advapi32().QueryServiceStatus(h.service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    return true;
}

// *existed and *removed_file are valid on failure too: an error after the service was opened
// leaves *existed true. *step counts only when the result is nonzero.
std::uint32_t remove_service(bool *existed, bool *removed_file, std::string *step) {
    *existed = false;
    *removed_file = false;
    Handles h;
    const std::uint32_t open_error =
        open_service(&h, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | DELETE, step);
    // Nothing to remove is success, though open_service has already written to *step.
    if (open_error == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
    if (open_error != 0) return open_error;
    *existed = true;
    // Read before DeleteService, while the configuration is sure to be there; the file check at
    // the end needs it.
    const std::string image = image_path_of(h.service);
    if (std::uint32_t e = stop_and_wait(h.service, step)) return e;
    if (!advapi32().DeleteService(h.service)) {
        *step = "deleting the giveio service";
        return GetLastError();
    }
    // Only the copy that install made: the file the image path names, when
    // that is where install puts it.  A service pointing elsewhere (set up
    // by hand) leaves both that file and any giveio.sys in System32 alone.
    const std::string file = installed_file();
    // Compared without regard to case, as Windows file names are, so that an image path typed in
    // other letters still matches the installed file.
    if (lstrcmpiW(widen(resolve_image_path(image, system_root())).c_str(), widen(file).c_str()) == 0) {
        // A file that is already gone is success with *removed_file false. Another failure is
        // returned, but the service has been deleted by then.
        if (DeleteFileW(widen(file).c_str())) {
            *removed_file = true;
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            *step = "removing " + file;
            return GetLastError();
        }
    }
    return 0;
}

}  // namespace driver_system
}  // namespace cli
