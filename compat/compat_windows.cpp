// The framework entry points as a DLL (inpout32.dll, inpoutx64.dll,
// dlportio.dll): tarvik.dll is loaded from the folder this DLL itself is
// in, on the first call, and the rules of forward.h do the rest.
#include <windows.h>

#include "forward.h"

namespace {

// Called as stdcall exports with one or two 32-bit arguments.
typedef int(__stdcall *Probe)();
typedef int(__stdcall *Read)(unsigned);
typedef int(__stdcall *Write)(unsigned, unsigned);

Probe g_probe = nullptr;
Read g_read = nullptr;
Write g_write = nullptr;
int probe() { return g_probe(); }
int read(unsigned port) { return g_read(port); }
int write(unsigned port, unsigned value) { return g_write(port, value); }

// tarvik.dll beside this DLL, bound once; null when it is not there.
const compat::Tarvik *tarvik() {
    static volatile LONG state = 0;  // 0 not tried, 1 binding, 2 done
    static compat::Tarvik bound;
    if (state != 2) {
        if (InterlockedCompareExchange(&state, 1, 0) == 0) {
            HMODULE self = NULL;
            wchar_t path[MAX_PATH];
            DWORD n = 0;
            if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&tarvik), &self)) {
                n = GetModuleFileNameW(self, path, MAX_PATH);
            }
            while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
            const wchar_t name[] = L"tarvik.dll";
            if (n > 0 && n + sizeof name / sizeof name[0] <= MAX_PATH) {
                for (unsigned i = 0; i < sizeof name / sizeof name[0]; ++i) path[n + i] = name[i];
                HMODULE module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
                if (module != NULL) {
                    g_probe = reinterpret_cast<Probe>(reinterpret_cast<void *>(GetProcAddress(module, "Test_Tarvik")));
                    g_read = reinterpret_cast<Read>(reinterpret_cast<void *>(GetProcAddress(module, "Read_Port_Bit")));
                    g_write = reinterpret_cast<Write>(reinterpret_cast<void *>(GetProcAddress(module, "Write_Port_Bit")));
                    if (g_probe != nullptr && g_read != nullptr && g_write != nullptr) {
                        bound.test = probe;
                        bound.read = read;
                        bound.write = write;
                    }
                }
            }
            InterlockedExchange(&state, 2);
        } else {
            while (state != 2) Sleep(0);
        }
    }
    return &bound;
}

}  // namespace

#define TARVIK_COMPAT_EXPORT extern "C" __declspec(dllexport)

// Every result is a whole int, the byte zero-extended: callers such as
// ctypes read the whole register, whatever the declaration says.
TARVIK_COMPAT_EXPORT void __stdcall Out32(int port, int value) {
    compat::write_port(tarvik(), static_cast<unsigned>(port), static_cast<unsigned>(value));
}
TARVIK_COMPAT_EXPORT int __stdcall Inp32(int port) { return compat::read_port(tarvik(), static_cast<unsigned>(port)); }
TARVIK_COMPAT_EXPORT int __stdcall IsInpOutDriverOpen() { return compat::driver_open(tarvik()); }
TARVIK_COMPAT_EXPORT unsigned __stdcall DlPortReadPortUchar(unsigned long port) {
    return static_cast<unsigned>(compat::read_port(tarvik(), static_cast<unsigned>(port)));
}
TARVIK_COMPAT_EXPORT void __stdcall DlPortWritePortUchar(unsigned long port, unsigned char value) {
    compat::write_port(tarvik(), static_cast<unsigned>(port), value);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
