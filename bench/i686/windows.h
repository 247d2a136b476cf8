/* For the benchmark's instruction counts only: the few Windows names that
 * src/platform/platform_windows.cpp uses, so that tarvik.dll's own sources
 * (src/tarvik_dll.cpp) build for 32-bit Linux and run under callgrind.
 * CreateFileA and CloseHandle are stdcall, as in kernel32, and defined in
 * kernel32_stub.cpp, whose bodies the count leaves out. */
#ifndef TARVIK_BENCH_WINDOWS_H
#define TARVIK_BENCH_WINDOWS_H

#include <cstdio>

#define WINAPI __attribute__((stdcall))
typedef void *HANDLE;
typedef void *HINSTANCE;
typedef void *LPVOID;
typedef int BOOL;
typedef unsigned long DWORD;
#define TRUE 1
#define INVALID_HANDLE_VALUE ((HANDLE)(long)-1)
#define GENERIC_READ 0x80000000ul
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x80

/* Called as a DLL calls an import: through a pointer in memory (the import
 * address table), which the compiler may load into a register once, as it
 * does in tarvik.dll. */
extern "C" {
extern HANDLE(WINAPI *const tarvik_bench_imp_CreateFileA)(const char *name, DWORD access, DWORD share,
                                                           void *security, DWORD disposition, DWORD flags,
                                                     HANDLE templ);
extern BOOL(WINAPI *const tarvik_bench_imp_CloseHandle)(HANDLE handle);
/* msvcrt's stream array, which the failure path writes to. */
extern FILE tarvik_bench_iob[2];
}
#define _iob tarvik_bench_iob
#define CreateFileA (*tarvik_bench_imp_CreateFileA)
#define CloseHandle (*tarvik_bench_imp_CloseHandle)

#endif
