/*
 * Holds the process-wide state behind the commands: their words, the stdout buffer, a fault
 * handler and an interruptible sleep. Windows calls fault_guard and on_console_event itself, so
 * what they need reaches them through globals: install_fault_guard leaves the output format in
 * g_json, and the console handler wakes sleep_or_interrupted through the event g_interrupt. Until
 * catch_interrupt has created that event, the sleep cannot be cut short.
 */
#include "console.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "core/json.h"

namespace cli {
namespace console {

std::string arguments(std::vector<std::string> *words) {
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == NULL) return "cannot read the command line";
    std::string error;
    for (int i = 1; i < count && error.empty(); ++i) {
        std::string word;
        for (const wchar_t *c = argv[i]; *c != 0; ++c) {
            if (*c < 0x20 || *c > 0x7E) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                error = "argument " + std::to_string(i) + " holds the character " + code +
                        ", and only printable ASCII is accepted";
                break;
            }
            word += static_cast<char>(*c);
        }
        // Runs for a rejected word too, which is then stored cut off before the bad character. The
        // returned error decides whether *words may be used.
        words->push_back(word);
    }
    // CommandLineToArgvW puts the pointers and the strings in one block, so a single LocalFree
    // releases both.
    LocalFree(argv);
    return error;
}

void buffer_stdout() { std::setvbuf(stdout, NULL, _IOFBF, 1 << 14); }

namespace {

bool g_json = false;

bool in_tarvik_dll(void *address) {
    HMODULE module = NULL;
    // The lookup goes by code address and leaves the reference count alone, so the handle must not
    // be freed here.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return false;
    }
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    std::string name(path, n);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of("\\/") + 1);
    return lstrcmpiA(name.c_str(), "tarvik.dll") == 0;
}

// Goes around stdio, so the message gets out even though stdout's own buffer is never flushed.
void write_handle(DWORD which, const std::string &text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, NULL);
}

// Added last, so that the port emulation of --simulate sees the fault first.
LONG CALLBACK fault_guard(EXCEPTION_POINTERS *info) {
    // Both conditions must hold; a different exception, or the same one raised in another module,
    // goes on to the next handler.
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION ||
        !in_tarvik_dll(info->ExceptionRecord->ExceptionAddress)) {
        return EXCEPTION_CONTINUE_SEARCH;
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

HANDLE g_interrupt = NULL;
volatile LONG g_presses = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (InterlockedIncrement(&g_presses) > 1) return FALSE;  // the default: end the process
    SetEvent(g_interrupt);
    return TRUE;
}

}  // namespace

void install_fault_guard(bool json) {
    g_json = json;
    // A repeated call changes only the format; a second registration would put the handler in the
    // list twice.
    static bool installed = false;
    if (!installed) AddVectoredExceptionHandler(0, fault_guard);
    installed = true;
}

void catch_interrupt() {
    // A manual-reset event stays set after the first press, so later sleeps also return at once.
    // It must exist before the handler that signals it is registered.
    if (g_interrupt == NULL) g_interrupt = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool sleep_or_interrupted(unsigned long ms) {
    if (g_interrupt == NULL) {
        Sleep(ms);
        return false;
    }
    return WaitForSingleObject(g_interrupt, ms) == WAIT_OBJECT_0;
}

}  // namespace console
}  // namespace cli
