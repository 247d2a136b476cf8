// The library's own overhead: each kind of export against the platform
// calls that it must make, issued directly in the same run.
#ifndef TARVIK_BENCH_H
#define TARVIK_BENCH_H

#include <cstdint>

namespace bench {

// The platform calls, issued directly (provided per build).
bool open_and_close();  // one device open and close, as the driver check does
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// A monotonic clock in nanoseconds (provided per build).
double now_ns();

// Prepares the platform; returns false and prints why when it cannot.
bool prepare();
// The build's name and whether it reports ratios against a target.
const char *build_name();
bool reports_ratio();

}  // namespace bench

#endif
