// The framework entry points as a DLL (inpout32.dll, inpoutx64.dll,
// dlportio.dll): tarvik.dll is loaded from the folder this DLL itself is
// in, on the first call, and the rules of forward.h do the rest.
#include <windows.h>

#include "forward.h"
#include "identity/identity.h"

namespace {

// Called as stdcall exports with one or two 32-bit arguments.
typedef int(__stdcall *Probe)();
typedef int(__stdcall *Read)(unsigned);
typedef int(__stdcall *Write)(unsigned, unsigned);

Probe g_probe = nullptr;
Read g_read = nullptr;
Write g_write = nullptr;

// Where \\.\giveio opens but grants this process no port access (a
// device of that name without the driver's grant), tarvik.dll's port
// instruction faults.  The fault is caught and stepped over, inside
// tarvik.dll and only in a call an entry point itself makes (the thread's
// mark says so), as if the port read 0xFF: the export finishes and closes
// its device, the caller is never ended, and from then on the driver
// counts as not reachable, until Test_Tarvik itself says it is gone (a
// driver started afresh is tried again).  A call to tarvik.dll made by
// anyone else faults as it would in a process without the entry points.
const unsigned char *g_tarvik_start = nullptr;
const unsigned char *g_tarvik_end = nullptr;
volatile LONG g_faults = 0;
volatile LONG g_access = 0;  // 0 not known, 1 granted, 2 refused
void *g_fault_handler = nullptr;
const unsigned kProbePort = 0x378;  // the data register of LPT1: a read changes nothing
DWORD g_in_call = TLS_OUT_OF_INDEXES;  // the thread's mark: non-null while an entry point calls tarvik.dll

// One entry point's call at a time: the probe's open of \\.\giveio and
// the export's own are both exclusive, so two threads' calls interleaved
// would make one export fail to open, and print.
CRITICAL_SECTION g_calls;

// Runs `call` with the thread's mark set.
template <typename Call>
int marked(Call call) {
    TlsSetValue(g_in_call, reinterpret_cast<void *>(1));
    const int result = call();
    TlsSetValue(g_in_call, nullptr);
    return result;
}

bool in_entry_point_call() {
    if (g_in_call == TLS_OUT_OF_INDEXES) return false;
    const DWORD error = GetLastError();  // TlsGetValue clears it: the faulting code's is kept
    const bool marked_now = TlsGetValue(g_in_call) != nullptr;
    SetLastError(error);
    return marked_now;
}

LONG CALLBACK port_fault(EXCEPTION_POINTERS *info) {
    const unsigned char *at = static_cast<const unsigned char *>(info->ExceptionRecord->ExceptionAddress);
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION || at < g_tarvik_start ||
        at >= g_tarvik_end || !in_entry_point_call()) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // in al, dx (EC) / out dx, al (EE): one byte; in al, imm8 (E4) / out
    // imm8, al (E6): two.
    unsigned length = 0;
    if (*at == 0xEC || *at == 0xEE) length = 1;
    if (*at == 0xE4 || *at == 0xE6) length = 2;
    if (length == 0) return EXCEPTION_CONTINUE_SEARCH;
#ifdef _WIN64
    if (*at == 0xEC || *at == 0xE4) info->ContextRecord->Rax |= 0xFF;
    info->ContextRecord->Rip += length;
#else
    if (*at == 0xEC || *at == 0xE4) info->ContextRecord->Eax |= 0xFF;
    info->ContextRecord->Eip += length;
#endif
    InterlockedIncrement(&g_faults);
    return EXCEPTION_CONTINUE_EXECUTION;
}

int read(unsigned port) {
    const LONG before = g_faults;
    const int value = marked([port] { return g_read(port); });
    if (g_faults == before) return value;
    InterlockedExchange(&g_access, 2);
    return -1;
}
int write(unsigned port, unsigned value) {
    const LONG before = g_faults;
    const int result = marked([port, value] { return g_write(port, value); });
    if (g_faults == before) return result;
    InterlockedExchange(&g_access, 2);
    return -1;
}
// Test_Tarvik, and once the device opens, whether a port read through it
// faults: what tarvik probe finds too.
int probe() {
    if (marked([] { return g_probe(); }) != 0) {
        InterlockedExchange(&g_access, 0);
        return 1;
    }
    if (g_access == 0) {
        const LONG before = g_faults;
        marked([] { return g_read(kProbePort); });
        InterlockedCompareExchange(&g_access, g_faults == before ? 1 : 2, 0);
    }
    return g_access == 1 ? 0 : 1;
}

// The module's version resource says it is tarvik.dll, by the rule that
// tarvik frameworks judges by too.
bool names_tarvik(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    if (found == NULL) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void *bytes = loaded != NULL ? LockResource(loaded) : nullptr;
    return bytes != nullptr &&
           tarvik::identity::is_tarvik_dll(tarvik::identity::identify(static_cast<const unsigned char *>(bytes), SizeofResource(module, found)));
}

// The bytes of the loaded module, from its own headers.
void note_module_range(HMODULE module) {
    const unsigned char *base = reinterpret_cast<const unsigned char *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    g_tarvik_start = base;
    g_tarvik_end = base + nt->OptionalHeader.SizeOfImage;
}

// tarvik.dll beside this DLL, bound once; null when it is not there.
const compat::Tarvik *bound_tarvik() {
    static volatile LONG state = 0;  // 0 not tried, 1 binding, 2 done
    static compat::Tarvik bound;
    if (state != 2) {
        if (InterlockedCompareExchange(&state, 1, 0) == 0) {
            HMODULE self = NULL;
            wchar_t path[MAX_PATH];
            DWORD n = 0;
            if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&bound_tarvik), &self)) {
                n = GetModuleFileNameW(self, path, MAX_PATH);
            }
            while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
            const wchar_t name[] = L"tarvik.dll";
            if (n > 0 && n + sizeof name / sizeof name[0] <= MAX_PATH) {
                for (unsigned i = 0; i < sizeof name / sizeof name[0]; ++i) path[n + i] = name[i];
                HMODULE module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
                if (module != NULL && !names_tarvik(module)) {
                    // A tarvik.dll that is not tarvik's is never driven.
                    FreeLibrary(module);
                    module = NULL;
                }
                if (module != NULL) {
                    g_probe = reinterpret_cast<Probe>(reinterpret_cast<void *>(GetProcAddress(module, "Test_Tarvik")));
                    g_read = reinterpret_cast<Read>(reinterpret_cast<void *>(GetProcAddress(module, "Read_Port_Bit")));
                    g_write = reinterpret_cast<Write>(reinterpret_cast<void *>(GetProcAddress(module, "Write_Port_Bit")));
                    if (g_probe != nullptr && g_read != nullptr && g_write != nullptr) {
                        note_module_range(module);
                        g_fault_handler = AddVectoredExceptionHandler(1, port_fault);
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

namespace {
// Holds the entry points' lock for one export's call.
class OneCall {
public:
    OneCall() { EnterCriticalSection(&g_calls); }
    ~OneCall() { LeaveCriticalSection(&g_calls); }
    OneCall(const OneCall &) = delete;
    OneCall &operator=(const OneCall &) = delete;
};
}  // namespace

// Every result is a whole int, the byte zero-extended: callers such as
// ctypes read the whole register, whatever the declaration says.
TARVIK_COMPAT_EXPORT void __stdcall Out32(int port, int value) {
    const OneCall one;
    compat::write_port(bound_tarvik(), static_cast<unsigned>(port), static_cast<unsigned>(value));
}
TARVIK_COMPAT_EXPORT int __stdcall Inp32(int port) {
    const OneCall one;
    return compat::read_port(bound_tarvik(), static_cast<unsigned>(port));
}
TARVIK_COMPAT_EXPORT int __stdcall IsInpOutDriverOpen() {
    const OneCall one;
    return compat::driver_open(bound_tarvik());
}
TARVIK_COMPAT_EXPORT unsigned __stdcall DlPortReadPortUchar(unsigned long port) {
    const OneCall one;
    return static_cast<unsigned>(compat::read_port(bound_tarvik(), static_cast<unsigned>(port)));
}
TARVIK_COMPAT_EXPORT void __stdcall DlPortWritePortUchar(unsigned long port, unsigned char value) {
    const OneCall one;
    compat::write_port(bound_tarvik(), static_cast<unsigned>(port), value);
}
// 16 and 32 bits: consecutive bytes from the port on, low byte first.
TARVIK_COMPAT_EXPORT unsigned __stdcall DlPortReadPortUshort(unsigned long port) {
    const OneCall one;
    return static_cast<unsigned>(compat::read_ports(bound_tarvik(), static_cast<unsigned>(port), 2));
}
TARVIK_COMPAT_EXPORT void __stdcall DlPortWritePortUshort(unsigned long port, unsigned short value) {
    const OneCall one;
    compat::write_ports(bound_tarvik(), static_cast<unsigned>(port), value, 2);
}
TARVIK_COMPAT_EXPORT unsigned long __stdcall DlPortReadPortUlong(unsigned long port) {
    const OneCall one;
    return compat::read_ports(bound_tarvik(), static_cast<unsigned>(port), 4);
}
TARVIK_COMPAT_EXPORT void __stdcall DlPortWritePortUlong(unsigned long port, unsigned long value) {
    const OneCall one;
    compat::write_ports(bound_tarvik(), static_cast<unsigned>(port), value, 4);
}
// 1 on 64-bit Windows: asked of Windows at run time (IsWow64Process came
// with XP SP2, so it is looked up, not imported).
TARVIK_COMPAT_EXPORT BOOL __stdcall IsXP64Bit() {
#ifdef _WIN64
    return TRUE;
#else
    typedef BOOL(WINAPI * IsWow64)(HANDLE, BOOL *);
    const IsWow64 is_wow64 = reinterpret_cast<IsWow64>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return is_wow64 != nullptr && is_wow64(GetCurrentProcess(), &wow64) && wow64 ? TRUE : FALSE;
#endif
}
// Physical memory, which the giveio driver does not map: each fails, and
// touches nothing it is given.
TARVIK_COMPAT_EXPORT unsigned char *__stdcall MapPhysToLin(unsigned char *, DWORD, HANDLE *) { return nullptr; }
TARVIK_COMPAT_EXPORT BOOL __stdcall UnmapPhysicalMemory(HANDLE, unsigned char *) { return FALSE; }
TARVIK_COMPAT_EXPORT BOOL __stdcall GetPhysLong(unsigned char *, DWORD *) { return FALSE; }
TARVIK_COMPAT_EXPORT BOOL __stdcall SetPhysLong(unsigned char *, DWORD) { return FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_in_call = TlsAlloc();
        if (g_in_call == TLS_OUT_OF_INDEXES) return FALSE;
        InitializeCriticalSection(&g_calls);
    }
    // Unloaded by FreeLibrary (not at the process's end): the fault handler
    // must not outlive its code, nor the lock and the mark their DLL.
    if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        if (g_fault_handler != nullptr) RemoveVectoredExceptionHandler(g_fault_handler);
        DeleteCriticalSection(&g_calls);
        TlsFree(g_in_call);
    }
    return TRUE;
}
