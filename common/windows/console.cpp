#include "console.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "core/json.h"
#include "windows/text.h"

namespace cli {

void print(const char *format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        std::fwrite(small, 1, static_cast<std::size_t>(n), stdout);
        return;
    }
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&large[0], large.size(), format, args);
    va_end(args);
    std::fwrite(large.data(), 1, static_cast<std::size_t>(n), stdout);
}

void print_text(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace console {

std::string arguments(int argc, wchar_t **argv, std::vector<std::string> *words) {
    for (int i = 1; i < argc; ++i) {
        for (const wchar_t *c = argv[i]; *c != 0; ++c) {
            if (*c < 0x20 || *c == 0x7F) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                return "argument " + std::to_string(i) + " holds the control character " + code;
            }
        }
        words->push_back(narrow(argv[i]));
    }
    return "";
}

void buffer_stdout() { std::setvbuf(stdout, NULL, _IOFBF, 1 << 14); }

namespace {

bool g_json = false;
volatile LONG g_probing = 0;  // guarded_port_read is running
bool g_faulted = false;

bool in_tarvik_dll(void *address) {
    HMODULE module = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return false;
    }
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    std::string name(path, n);
    name = name.substr(name.find_last_of("\\/") + 1);
    return lstrcmpiA(name.c_str(), "tarvik.dll") == 0;
}

void write_handle(DWORD which, const std::string &text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, NULL);
}

// Added last, so that the port emulation of --simulate sees the fault first.
LONG CALLBACK fault_guard(EXCEPTION_POINTERS *info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION ||
        !in_tarvik_dll(info->ExceptionRecord->ExceptionAddress)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // While a probe reads: step over the one-byte `in al, dx` (0xEC) as if
    // it read 0xFF, so that the export finishes and closes its device.
    const unsigned char *at = static_cast<const unsigned char *>(info->ExceptionRecord->ExceptionAddress);
    if (g_probing != 0 && (*at == 0xEC || *at == 0xEE)) {
        g_faulted = true;
        if (*at == 0xEC) info->ContextRecord->Eax |= 0xFF;
        info->ContextRecord->Eip += 1;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    const std::string message =
        "\\\\.\\giveio opened, but this process got no port access (a port instruction "
        "faulted): a device of that name exists without the giveio driver's grant, or the "
        "driver did not grant it; 'tarvik driver status' says more";
    if (g_json) {
        write_handle(STD_OUTPUT_HANDLE, "{\"error\": " + json_string(message) + "}\n");
    } else {
        write_handle(STD_ERROR_HANDLE, "tarvik: " + message + "\n");
    }
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

HANDLE g_interrupt = NULL, g_urgent = NULL;
volatile LONG g_presses = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const LONG presses = InterlockedIncrement(&g_presses);
    if (presses > 2) return FALSE;  // the default: end the process
    SetEvent(presses == 1 ? g_interrupt : g_urgent);
    return TRUE;
}

}  // namespace

void install_fault_guard(bool json) {
    g_json = json;
    static bool installed = false;
    if (!installed) AddVectoredExceptionHandler(0, fault_guard);
    installed = true;
}

int guarded_port_read(int(__stdcall *read)(unsigned int), unsigned port, bool *faulted) {
    install_fault_guard(g_json);
    g_faulted = false;
    InterlockedExchange(&g_probing, 1);
    const int value = read(port);
    InterlockedExchange(&g_probing, 0);
    *faulted = g_faulted;
    return value;
}

int guarded_port_write(int(__stdcall *write)(unsigned int, unsigned int), unsigned port, unsigned value,
                       bool *faulted) {
    install_fault_guard(g_json);
    g_faulted = false;
    InterlockedExchange(&g_probing, 1);
    const int result = write(port, value);
    InterlockedExchange(&g_probing, 0);
    *faulted = g_faulted;
    return result;
}

void catch_interrupt() {
    if (g_interrupt == NULL) g_interrupt = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (g_urgent == NULL) g_urgent = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void *interrupt_event() { return g_interrupt; }
void *urgent_event() { return g_urgent; }

bool interrupted() { return g_presses > 0; }
bool urgent() { return g_presses > 1; }

bool sleep_or_interrupted(unsigned long ms) {
    if (g_interrupt == NULL) {
        Sleep(ms);
        return false;
    }
    return WaitForSingleObject(g_interrupt, ms) == WAIT_OBJECT_0;
}

}  // namespace console
}  // namespace cli
