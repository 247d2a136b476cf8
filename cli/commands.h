// The commands of tarvik.exe.  Each returns the process exit code:
// 0 success, 1 the operation failed (the driver is unreachable, a wire of
// the self-test failed, ...); usage errors (2) are found before any runs.
#ifndef TARVIK_CLI_COMMANDS_H
#define TARVIK_CLI_COMMANDS_H

#include <string>

#include "lines/lines.h"

namespace cli {

constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The line named `word`, matched without regard to case, or nullptr.
const tarvik::lines::Line *find_line(const std::string &word);

int probe(bool simulated);
int status(unsigned base, bool json);
int get(unsigned base, const tarvik::lines::Line &line);
int set(unsigned base, const tarvik::lines::Line &line, bool high);
int read(unsigned address);
int write(unsigned address, unsigned value);
int data(unsigned base, unsigned value);
int watch(unsigned base, unsigned interval_ms, unsigned count);
int selftest(unsigned base);
int list(bool simulated, unsigned simulated_base);

}  // namespace cli

#endif
