// The two kernel32 functions of the success path, for the instruction
// counts: the device always opens.  callgrind leaves their bodies out.
#include "windows.h"

#undef CreateFileA
#undef CloseHandle

extern "C" {
FILE tarvik_bench_iob[2];

HANDLE WINAPI CreateFileA(const char *, DWORD, DWORD, void *, DWORD, DWORD, HANDLE) {
    return reinterpret_cast<HANDLE>(0x100);
}
BOOL WINAPI CloseHandle(HANDLE) { return TRUE; }

extern HANDLE(WINAPI *const tarvik_bench_imp_CreateFileA)(const char *, DWORD, DWORD, void *, DWORD, DWORD, HANDLE) =
    CreateFileA;
extern BOOL(WINAPI *const tarvik_bench_imp_CloseHandle)(HANDLE) = CloseHandle;

// The empty calls the counts' baselines measure, one per argument count.
int WINAPI bench_nothing0() { return 0; }
int WINAPI bench_nothing1(unsigned int) { return 0; }
int WINAPI bench_nothing2(unsigned int, unsigned int) { return 0; }
}
