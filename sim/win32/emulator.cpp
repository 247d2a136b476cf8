/*
 * Diverts a loaded module's device opens, closes and port instructions to the installed Machine.
 * attach stores the mode, installs the machine and registers the exception handler, then patches
 * two import slots. After that the module's calls land in the hooked functions, while its
 * privileged IN and OUT instructions fault into the handler. The hooks look up the mode and the
 * machine on each call, so both can change without patching again. The port handler ignores the
 * mode: port traffic goes to the machine even when opens are real.
 */
#include "emulator.h"

#include <atomic>
#include <cstring>

namespace tarvik {
namespace sim {
namespace win32 {

namespace {

typedef HANDLE(WINAPI *CreateFileAFn)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                      HANDLE);
typedef BOOL(WINAPI *CloseHandleFn)(HANDLE);

std::atomic<Opens> g_opens{Opens::kSimulated};
// Stays true once set, so repeated attach calls share one registered handler.
std::atomic<bool> g_handler_installed{false};

Machine *machine() { return Machine::installed(); }

HANDLE WINAPI hooked_CreateFileA(LPCSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE templ) {
    OpenCall call;
    call.path = path != NULL ? path : "";
    call.access = access;
    call.share = share;
    call.security_null = security == NULL;
    call.disposition = disposition;
    call.flags = flags;
    call.template_null = templ == NULL;
    Machine *m = machine();
    // The call below goes through the import table of the module holding this code, so that module
    // must not itself be patched, or the hook would call itself.
    if (g_opens.load() == Opens::kReal || m == nullptr) {
        HANDLE h = CreateFileA(path, access, share, security, disposition, flags, templ);
        // Saved before record_open, whose own work could overwrite the thread's last error, and
        // restored afterwards for the caller.
        const DWORD error = GetLastError();
        if (m != nullptr) {
            // A failed open is recorded as handle 0, not as INVALID_HANDLE_VALUE.
            m->record_open(call, h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<std::uintptr_t>(h));
        }
        SetLastError(error);
        return h;
    }
    std::uintptr_t handle = 0;
    if (m->open_device(call, &handle)) return reinterpret_cast<HANDLE>(handle);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI hooked_CloseHandle(HANDLE handle) {
    Machine *m = machine();
    // Runs before the mode is tested, so the machine hears of the close in real mode too.
    const bool known = m != nullptr && m->close_device(reinterpret_cast<std::uintptr_t>(handle));
    if (g_opens.load() == Opens::kReal || m == nullptr) return CloseHandle(handle);
    if (known) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Decodes the byte-wide forms of IN and OUT at the faulting instruction:
//   EC     in  al, dx        E4 ib  in  al, imm8
//   EE     out dx, al        E6 ib  out imm8, al
LONG CALLBACK port_instruction_handler(EXCEPTION_POINTERS *info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    Machine *m = machine();
    if (m == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT *context = info->ContextRecord;
    // The exception is a fault, so Eip still points at the instruction itself. Each case must
    // advance Eip by the instruction's length, or execution would resume on it and fault again.
    const BYTE *code = reinterpret_cast<const BYTE *>(context->Eip);
    const std::uint16_t dx = static_cast<std::uint16_t>(context->Edx & 0xFFFFu);
    const std::uint8_t al = static_cast<std::uint8_t>(context->Eax & 0xFFu);
    switch (code[0]) {
        case 0xEC:
            // Replaces AL alone: with Eax 0x12345678 and an input of 0xFF, Eax becomes 0x123456FF.
            context->Eax = (context->Eax & ~0xFFul) | m->in(dx);
            context->Eip += 1;
            break;
        case 0xE4:
            context->Eax = (context->Eax & ~0xFFul) | m->in(code[1]);
            context->Eip += 2;
            break;
        case 0xEE:
            m->out(dx, al);
            context->Eip += 1;
            break;
        case 0xE6:
            m->out(code[1], al);
            context->Eip += 2;
            break;
        default:
            // Any other privileged instruction goes on to the next handler with its context
            // unchanged.
            return EXCEPTION_CONTINUE_SEARCH;
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Replaces one named import of `module` from `dll` by `replacement`.
bool patch_import(HMODULE module, const char *dll, const char *function, void *replacement) {
    BYTE *base = reinterpret_cast<BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;
    for (const IMAGE_IMPORT_DESCRIPTOR *desc =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + desc->Name), dll) != 0) continue;
        // The loader overwrites FirstThunk with resolved addresses, so names are looked up in the
        // parallel OriginalFirstThunk table when there is one.
        const DWORD names_rva = desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk
                                                                : desc->FirstThunk;
        const IMAGE_THUNK_DATA *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + names_rva);
        IMAGE_THUNK_DATA *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->FirstThunk);
        // Both tables share an index, so they must advance together: the name found at entry 3
        // belongs to slot 3.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME *by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) != 0) {
                continue;
            }
            DWORD old_protect;
            // The slot may lie in a read-only page, where a plain store would fault.
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                                &old_protect)) {
                return false;
            }
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            // The last argument must be a valid pointer even though the value is no longer needed;
            // with NULL the call fails and the page stays writable.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old_protect,
                           &old_protect);
            return true;
        }
    }
    return false;
}

// The IN/OUT emulation, for the whole process, against `machine`.
void emulate_port_instructions(Machine &machine) {
    Machine::install(&machine);
    // exchange returns the previous value, so only one of several racing callers registers the
    // handler.
    if (!g_handler_installed.exchange(true)) {
        AddVectoredExceptionHandler(1, port_instruction_handler);
    }
}

}  // namespace

// Mode and machine are set before the imports are patched, so the first diverted call finds both.
// A false return undoes nothing: the machine and handler stay in place, as does the CreateFileA
// patch if only CloseHandle failed.
bool attach(HMODULE module, Machine &machine, Opens opens, std::string *error) {
    g_opens.store(opens);
    emulate_port_instructions(machine);
    if (!patch_import(module, "KERNEL32.dll", "CreateFileA",
                      reinterpret_cast<void *>(&hooked_CreateFileA)) ||
        !patch_import(module, "KERNEL32.dll", "CloseHandle",
                      reinterpret_cast<void *>(&hooked_CloseHandle))) {
        if (error != nullptr) *error = "the module does not import CreateFileA and CloseHandle";
        return false;
    }
    return true;
}

void set_opens(Opens opens) { g_opens.store(opens); }

}  // namespace win32
}  // namespace sim
}  // namespace tarvik
