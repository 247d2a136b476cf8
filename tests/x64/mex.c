/* A stand-in for a MATLAB MEX file that imports the entry point when it
 * loads, as io64's does: MATLAB loads it with LOAD_WITH_ALTERED_SEARCH_PATH,
 * and its import (inpout32.dll, or inpoutx64.dll at 64 bits) is found from
 * its own folder first. */
#ifdef _WIN64
__declspec(dllimport) int __stdcall Inp32(int port);
#else
/* The entry point's import library names it undecorated, as it exports it. */
__declspec(dllimport) int __stdcall Inp32(int port) __asm__("Inp32");
#endif
__declspec(dllexport) int __stdcall mex_read(int port) { return Inp32(port); }
