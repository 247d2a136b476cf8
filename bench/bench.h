// The library's own overhead under Wine: each kind of export against the
// platform calls that it must make, issued directly in the same run.
#ifndef TARVIK_BENCH_H
#define TARVIK_BENCH_H

namespace bench {

// Provided by setup_windows.cpp: a monotonic clock in nanoseconds,
double now_ns();
// the platform's preparation (false, and says why, when it cannot run),
bool prepare();
// and the build's name.
const char *build_name();

}  // namespace bench

#endif
