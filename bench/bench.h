// The library's own overhead: each kind of export against the platform
// calls that it must make, issued directly in the same run.
#ifndef TARVIK_BENCH_H
#define TARVIK_BENCH_H

namespace bench {

// Provided per build (setup_windows.cpp, setup_host.cpp):
// a monotonic clock in nanoseconds,
double now_ns();

// the platform's preparation (false, and says why, when it cannot run),
bool prepare();
// and the build's name and whether it reports ratios against a target.
const char *build_name();
bool reports_ratio();

}  // namespace bench

#endif
