/* A tarvik.dll (its version resource says so) whose driver and port access
 * follow files beside it, for the entry points' memory of the driver:
 *   "driver" there   Test_Tarvik answers 0 (the driver is reachable), else 1
 *   "fault" there    a port read or write makes the real port instruction,
 *                    which faults in a process without port access; else a
 *                    read answers 0x42 and a write does nothing */
#include <windows.h>

static int beside(const char *name) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(GetModuleHandleA("tarvik.dll"), path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    if (n == 0 || n + lstrlenA(name) + 1 > MAX_PATH) return 0;
    lstrcpyA(path + n, name);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

__declspec(dllexport) int __stdcall Test_Tarvik(void) { return beside("driver") ? 0 : 1; }

__declspec(dllexport) int __stdcall Read_Port_Bit(unsigned port) {
    unsigned char value = 0x42;
    if (beside("fault")) __asm__ volatile("inb %%dx, %%al" : "=a"(value) : "d"((unsigned short)port));
    return value;
}

__declspec(dllexport) int __stdcall Write_Port_Bit(unsigned port, unsigned value) {
    if (beside("fault")) __asm__ volatile("outb %%al, %%dx" : : "a"((unsigned char)value), "d"((unsigned short)port));
    return 0;
}
