// The thin Windows side of `tarvik driver`: gathering the facts (the
// Service Control Manager, the registry, the token, the version, the file's
// SHA-256 through the crypto API) and the service operations.  Every
// decision is made in core/driver_facts.cpp.
#ifndef TARVIK_CLI_DRIVER_SYSTEM_H
#define TARVIK_CLI_DRIVER_SYSTEM_H

#include <cstdint>
#include <string>

#include "core/driver_facts.h"
#include "core/windows_version.h"

namespace cli {
namespace driver_system {

// `reachable` and `reason` come from the device probe of `tarvik probe`.
DriverFacts gather(bool reachable, const std::string &reason);

// The SHA-256 of a file (lower-case hex) and its size; "" when it cannot
// be read.  Paths are UTF-8.
std::string sha256_of(const std::string &path, std::uint64_t *size, bool *exists);

// Whether this process has an administrator's rights (core/windows_version.h
// decides from the token's answers on this Windows).
bool elevated();
WindowsVersion windows_version();
bool windows_is_64bit();

// Where install puts the driver, and the image path it records.
std::string installed_file();
extern const char kInstalledImagePath[];  // "\SystemRoot\System32\drivers\giveio.sys"

// Each returns 0 or the Win32 error code of the step that failed, and says
// which step in *step.
// Writes the driver's bytes (as checked) to installed_file(), whole or not at all.
std::uint32_t copy_driver(const std::string &bytes, std::string *step);
// No kernel driver is larger; a larger file (or a device) is not read on.
constexpr std::uint64_t kLargestDriver = 32ull << 20;
// Whether the giveio service exists, and whether it runs now.
bool service_exists(bool *running);
std::uint32_t create_or_update_service(std::uint32_t start_type, std::string *step);
std::uint32_t start_service(std::string *step);  // already running is success
std::uint32_t stop_service(std::string *step);   // not running is success; waits until stopped
// Stops and deletes the service; removes the driver file only when the
// service's image path names the file install copies.  *removed_file tells.
std::uint32_t remove_service(bool *existed, bool *removed_file, std::string *step);

}  // namespace driver_system
}  // namespace cli

#endif
