/*
 * Carries the tool's own output, keeps what tarvik.dll prints apart from it, and holds the
 * process-wide hooks for port faults and Ctrl+C. Printing goes through output(), which is stdout
 * until keep_library_output_apart points descriptor 1 at a temporary file and gives the tool a
 * stream on the real output. The first write error is kept for output_failure; as the streams are
 * buffered, it may show only in flush_output, so flush before asking. The fault handler and the
 * interrupt functions work through globals shared by the whole process.
 */
#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>

#include "core/file_names.h"
#include "core/json.h"
#include "windows/text.h"

namespace cli {

namespace {
// The tool's own standard output: the C runtime's stdout, or, once
// tarvik.dll's output is kept apart, a stream of its own on the real one.
FILE *g_output = nullptr;
// Where tarvik.dll's stdout goes then: a temporary file, deleted on close.
HANDLE g_library_output = INVALID_HANDLE_VALUE;
// The Windows error of the first write to the output that failed, or 0.
DWORD g_output_error = 0;

// Must follow the failed call directly, before another call changes the last error. The first
// error stays, and a last error of 0 is replaced, because 0 in g_output_error means that nothing
// failed.
void note_output_error() {
    if (g_output_error != 0) return;
    const DWORD error = GetLastError();
    g_output_error = error != 0 ? error : ERROR_WRITE_FAULT;
}

void write_output(const char *bytes, std::size_t n) {
    if (n > 0 && std::fwrite(bytes, 1, n, output()) != n) note_output_error();
}
}  // namespace

FILE *output() { return g_output != nullptr ? g_output : stdout; }

void flush_output() {
    // (fflush's answer alone: msvcrt of XP exports no ferror; a write that
    // failed before is caught by fwrite's count.)
    if (std::fflush(output()) != 0) note_output_error();
    // Once the outputs are apart this is the library's file, so its failure is not counted as the
    // tool's.
    std::fflush(stdout);
}

std::string output_failure() {
    if (g_output_error == 0) return "";
    const std::string cause = file_error_cause(g_output_error);
    return "cannot write its output: " + (cause.empty() ? std::string() : cause + " (") +
           windows_error_text(g_output_error) + (cause.empty() ? "" : ")") + "; what was written is not whole";
}

void print(const char *format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // n is the full length even when the text was cut. 511 bytes fit with their NUL; 512 go to the
    // larger buffer, and the arguments are started again because the first pass used them up.
    if (static_cast<std::size_t>(n) < sizeof small) {
        write_output(small, static_cast<std::size_t>(n));
        return;
    }
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&large[0], large.size(), format, args);
    va_end(args);
    write_output(large.data(), static_cast<std::size_t>(n));
}

void print_text(const std::string &text) { write_output(text.data(), text.size()); }

// Writes to the handle itself, past the stream's buffer. Text still buffered does not come before
// it, and is lost when fault_guard then terminates the process.
void write_json_error_now(const std::string &message) {
    const std::string text = "{\"error\": " + json_string(message) + "}\n";
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output()))), text.data(),
              static_cast<DWORD>(text.size()), &written, NULL);
}

namespace console {

// Starts at 1, after the program's name. A control character ends the scan with an error, a tab in
// the second argument giving "argument 2 ... U+0009"; the arguments before it are already in
// `words`.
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

// The steps that can fail come before descriptor 1 is replaced, so a failure leaves stdout where
// it was and the library's text mixed with the tool's. The flush at the start sends earlier text
// to the real output. A second call does nothing.
void keep_library_output_apart() {
    if (g_output != nullptr) return;
    std::fflush(stdout);
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH || GetTempFileNameW(folder, L"trv", 0, path) == 0) return;
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        // GetTempFileNameW has already created the file, and without an open handle nothing would
        // delete it on close.
        DeleteFileW(path);
        return;
    }
    // The runtime's descriptor owns the handle it is given and closes it, so it gets a duplicate
    // and `file` stays open for library_output.
    HANDLE for_runtime = NULL;
    const int real = _dup(1);
    FILE *own = real >= 0 ? _fdopen(real, "w") : nullptr;
    if (own == nullptr ||
        !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &for_runtime, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        if (own != nullptr) std::fclose(own);
        CloseHandle(file);
        return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(for_runtime), _O_TEXT);
    if (fd < 0 || _dup2(fd, 1) != 0) {
        if (fd >= 0) _close(fd);
        std::fclose(own);
        CloseHandle(file);
        return;
    }
    // Descriptor 1 now refers to the file by itself, so the spare one can go.
    _close(fd);
    std::setvbuf(own, NULL, _IOFBF, 1 << 14);
    g_output = own;
    g_library_output = file;
}

std::string library_output() {
    if (g_library_output == INVALID_HANDLE_VALUE) return "";
    std::fflush(stdout);
    LARGE_INTEGER start = {};
    // The duplicated handles share one file position, so this also moves where the library writes
    // next; reading to the end moves it back there.
    if (!SetFilePointerEx(g_library_output, start, NULL, FILE_BEGIN)) return "";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (text.size() < (1u << 20) && ReadFile(g_library_output, buffer, sizeof buffer, &got, NULL) && got > 0) {
        text.append(buffer, got);
    }
    // The C runtime's text mode wrote each line feed as CR LF.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only before a line feed; a lone CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

namespace {

bool g_json = false;
volatile LONG g_probing = 0;  // guarded_port_read is running
bool g_faulted = false;

bool in_tarvik_dll(void *address) {
    HMODULE module = NULL;
    // The flags look up the module that holds the address without taking a reference, so there is
    // nothing to free.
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
    // Other exceptions, and privileged instructions outside tarvik.dll, go on to the next handler.
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION ||
        !in_tarvik_dll(info->ExceptionRecord->ExceptionAddress)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // While a probe reads: step over the one-byte `in al, dx` (0xEC) as if
    // it read 0xFF, so that the export finishes and closes its device.
    const unsigned char *at = static_cast<const unsigned char *>(info->ExceptionRecord->ExceptionAddress);
    // 0xEE is `out dx, al`, also one byte long; it is stepped over with no register changed. For
    // the read only AL is set: Eax 0x1200 becomes 0x12FF.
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
        write_json_error_now(message);
    } else {
        write_handle(STD_ERROR_HANDLE, "tarvik: " + message + "\n");
    }
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

HANDLE g_interrupt = NULL;
volatile LONG g_presses = 0;

// Runs on a thread that Windows starts, hence the interlocked count. The first press wakes the
// sleepers, the second only makes urgent() true, and the third is left to the default handler.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const LONG presses = InterlockedIncrement(&g_presses);
    if (presses > 2) return FALSE;  // the default: end the process
    if (presses == 1) SetEvent(g_interrupt);
    return TRUE;
}

}  // namespace

void install_fault_guard(bool json) {
    g_json = json;
    // The handler is added once, since a second copy would run as well; later calls change only
    // the form of the message.
    static bool installed = false;
    if (!installed) AddVectoredExceptionHandler(0, fault_guard);
    installed = true;
}

// On a fault the value comes from a made-up 0xFF, so look at `faulted` before using it. The flags
// are global: one guarded call at a time, and outside it a fault ends the process.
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
    // Created before the handler that sets it is registered. It is a manual-reset event, so after
    // the first press each later wait on it returns at once.
    if (g_interrupt == NULL) g_interrupt = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupted() { return g_presses > 0; }
bool urgent() { return g_presses > 1; }

// Before catch_interrupt there is no event to wait on, so this sleeps the full time and returns
// false.
bool sleep_or_interrupted(unsigned long ms) {
    if (g_interrupt == NULL) {
        Sleep(ms);
        return false;
    }
    return WaitForSingleObject(g_interrupt, ms) == WAIT_OBJECT_0;
}

}  // namespace console
}  // namespace cli
