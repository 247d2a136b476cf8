// The Windows level's extras: the loaded DLL and finer control of stdout.
#ifndef TARVIK_TEST_WINDOWS_RIG_H
#define TARVIK_TEST_WINDOWS_RIG_H

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace rig {

// tarvik.dll, loaded from the test program's folder and attached to the
// emulator (simulated opens) on first use.
HMODULE module();
// The DLL's export directory (ordinal -> name, "" for an unnamed export)
// and the DLLs it imports from.
std::map<unsigned, std::string> export_directory();
std::vector<std::string> imported_dlls();
// While stdout is captured: how many bytes have reached the file so far
// (bytes still in the stream's buffer do not count).
std::size_t stdout_bytes_in_file();
// While stdout is captured: puts its descriptor in text or binary mode.
void set_stdout_text_mode(bool text);

}  // namespace rig

// Calls `function` as stdcall with `count` 32-bit arguments and returns its
// result.  *stack_delta receives how far the stack pointer moved across the
// call beyond the arguments' removal: 0 when the callee removed exactly
// 4 * count bytes, positive when it left bytes behind.
extern "C" int tarvik_probe_call(const void *function, unsigned count, const unsigned *args,
                                 int *stack_delta);

#endif
