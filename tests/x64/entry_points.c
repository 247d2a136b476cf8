/* A framework's calls, made as PsychoPy's psychopy.parallel and OpenSesame
 * make them: the DLL loaded by name, the entry points looked up by name.
 *   entry_points DLL open                 IsInpOutDriverOpen, and the ECP
 *                                         set-up PsychoPy makes on opening:
 *                                         base + 0x402 written, control bit 5 cleared
 *   entry_points DLL out BASE V...        Out32(BASE, V) for each V, 2 ms apart
 *   entry_points DLL in PORT              Inp32(PORT)
 *   entry_points DLL dlport-out BASE V    DlPortWritePortUchar(BASE, V)
 *   entry_points DLL dlport-in PORT       DlPortReadPortUchar(PORT)
 *   entry_points DLL again FLAG           IsInpOutDriverOpen, then again once the
 *                                         file FLAG exists (within 60 s)
 *   entry_points DLL which                the file that was loaded
 *   entry_points DLL threads N PORT       N threads make their first call, Inp32(PORT),
 *                                         at once; then the values they read
 * DLL is loaded as LoadLibrary loads a bare name, or, written "safe:NAME",
 * as ctypes does from Python 3.8 on (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS: the
 * program's folder and System32 only), or, written "dirs:D1;D2|NAME", so
 * after os.add_dll_directory(D1) and (D2), or, written "mex:PATH|NAME",
 * as the name imported by the module at PATH when that is loaded with
 * LOAD_WITH_ALTERED_SEARCH_PATH (as MATLAB loads a MEX file).
 *   entry_points DLL wide BASE            every other export of inpout32.h, by name:
 *                                         IsXP64Bit, the 16- and 32-bit accessors at
 *                                         BASE, and the physical-memory four */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int(__stdcall *Inp32)(int);
typedef void(__stdcall *Out32)(int, int);
typedef int(__stdcall *IsOpen)(void);
typedef unsigned char(__stdcall *ReadUchar)(unsigned long);
typedef void(__stdcall *WriteUchar)(unsigned long, unsigned char);
typedef unsigned short(__stdcall *ReadUshort)(unsigned short);
typedef void(__stdcall *WriteUshort)(unsigned short, unsigned short);
typedef unsigned long(__stdcall *ReadUlong)(unsigned long);
typedef void(__stdcall *WriteUlong)(unsigned long, unsigned long);
typedef BOOL(__stdcall *IsXP64Bit)(void);
typedef unsigned char *(__stdcall *MapPhysToLin)(unsigned char *, DWORD, HANDLE *);
typedef BOOL(__stdcall *UnmapPhysicalMemory)(HANDLE, unsigned char *);
typedef BOOL(__stdcall *GetPhysLong)(unsigned char *, DWORD *);
typedef BOOL(__stdcall *SetPhysLong)(unsigned char *, DWORD);

static FARPROC entry(HMODULE dll, const char *name) {
    FARPROC f = GetProcAddress(dll, name);
    if (f == NULL) {
        printf("no entry point %s\n", name);
        exit(3);
    }
    return f;
}

static Inp32 g_threads_inp;
static HANDLE g_go;
static int g_read[64];

static DWORD WINAPI first_call(LPVOID slot) {
    WaitForSingleObject(g_go, INFINITE);
    g_read[(INT_PTR)slot] = g_threads_inp(0x378);
    return 0;
}

/* "dirs:D1;D2|NAME" and "mex:PATH|NAME": what stands after the bar. */
static char *after_bar(char *how) {
    char *bar = strchr(how, '|');
    if (bar == NULL) exit(2);
    *bar = '\0';
    return bar + 1;
}

int main(int argc, char **argv) {
    HMODULE dll;
    if (argc < 3) return 2;
    if (strncmp(argv[1], "safe:", 5) == 0) {
        dll = LoadLibraryExA(argv[1] + 5, NULL, 0x00001000 /* LOAD_LIBRARY_SEARCH_DEFAULT_DIRS */);
    } else if (strncmp(argv[1], "dirs:", 5) == 0) {
        /* AddDllDirectory came with Windows 7 (and KB2533623): looked up. */
        typedef void *(WINAPI * AddDir)(const wchar_t *);
        AddDir add = (AddDir)GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddDllDirectory");
        char *name = after_bar(argv[1] + 5), *folder = argv[1] + 5;
        if (add == NULL) return 3;
        while (*folder != '\0') {
            char *end = strchr(folder, ';');
            wchar_t wide[MAX_PATH];
            if (end != NULL) *end = '\0';
            MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH);
            if (add(wide) == NULL) {
                printf("cannot add %s (error %lu)\n", folder, GetLastError());
                return 3;
            }
            folder = end != NULL ? end + 1 : folder + strlen(folder);
        }
        dll = LoadLibraryExA(name, NULL, 0x00001000 /* LOAD_LIBRARY_SEARCH_DEFAULT_DIRS */);
    } else if (strncmp(argv[1], "mex:", 4) == 0) {
        char *name = after_bar(argv[1] + 4);
        if (LoadLibraryExA(argv[1] + 4, NULL, LOAD_WITH_ALTERED_SEARCH_PATH) == NULL) {
            printf("cannot load %s (error %lu)\n", argv[1] + 4, GetLastError());
            return 3;
        }
        dll = GetModuleHandleA(name);
    } else {
        dll = LoadLibraryA(argv[1]);
    }
    if (dll == NULL) {
        printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 3;
    }
    if (strcmp(argv[2], "open") == 0 && argc >= 4) {
        unsigned base = (unsigned)strtoul(argv[3], NULL, 0);
        Inp32 in = (Inp32)entry(dll, "Inp32");
        Out32 out = (Out32)entry(dll, "Out32");
        printf("IsInpOutDriverOpen %d\n", ((IsOpen)entry(dll, "IsInpOutDriverOpen"))());
        out((int)(base + 0x402), 0x20);                        /* ECP: byte mode */
        out((int)(base + 2), in((int)(base + 2)) & ~0x20);     /* control bit 5 off: outputs on */
    } else if (strcmp(argv[2], "out") == 0 && argc >= 5) {
        Out32 out = (Out32)entry(dll, "Out32");
        int i;
        for (i = 4; i < argc; ++i) {
            out((int)strtoul(argv[3], NULL, 0), (int)strtoul(argv[i], NULL, 0));
            Sleep(2);
        }
    } else if (strcmp(argv[2], "in") == 0 && argc >= 4) {
        printf("Inp32 %d\n", ((Inp32)entry(dll, "Inp32"))((int)strtoul(argv[3], NULL, 0)));
    } else if (strcmp(argv[2], "dlport-out") == 0 && argc >= 5) {
        ((WriteUchar)entry(dll, "DlPortWritePortUchar"))(strtoul(argv[3], NULL, 0),
                                                          (unsigned char)strtoul(argv[4], NULL, 0));
    } else if (strcmp(argv[2], "dlport-in") == 0 && argc >= 4) {
        printf("DlPortReadPortUchar %u\n", ((ReadUchar)entry(dll, "DlPortReadPortUchar"))(strtoul(argv[3], NULL, 0)));
    } else if (strcmp(argv[2], "again") == 0 && argc >= 4) {
        IsOpen is_open = (IsOpen)entry(dll, "IsInpOutDriverOpen");
        int waited, flag;
        printf("IsInpOutDriverOpen %d\n", is_open());
        fflush(stdout);
        for (flag = 3; flag < argc; ++flag) {
            for (waited = 0; waited < 6000 && GetFileAttributesA(argv[flag]) == INVALID_FILE_ATTRIBUTES; ++waited) {
                Sleep(10);
            }
            printf("IsInpOutDriverOpen %d\n", is_open());
            fflush(stdout);
        }
    } else if (strcmp(argv[2], "which") == 0) {
        char path[MAX_PATH];
        GetModuleFileNameA(dll, path, MAX_PATH);
        printf("loaded %s\n", path);
    } else if (strcmp(argv[2], "threads") == 0 && argc >= 4) {
        HANDLE threads[64];
        int n = atoi(argv[3]), i;
        if (n < 1 || n > 64) return 2;
        g_threads_inp = (Inp32)entry(dll, "Inp32");
        g_go = CreateEventA(NULL, TRUE, FALSE, NULL);
        for (i = 0; i < n; ++i) threads[i] = CreateThread(NULL, 0, first_call, (LPVOID)(INT_PTR)i, 0, NULL);
        SetEvent(g_go);
        WaitForMultipleObjects((DWORD)n, threads, TRUE, INFINITE);
        for (i = 0; i < n; ++i) printf("%s%d", i ? " " : "Inp32 ", g_read[i]);
        printf("\n");
    } else if (strcmp(argv[2], "wide") == 0 && argc >= 4) {
        unsigned short base = (unsigned short)strtoul(argv[3], NULL, 0);
        HANDLE handle = (HANDLE)(ULONG_PTR)0x1234;
        DWORD value = 77;
        unsigned char *mapped;
        printf("IsXP64Bit %d\n", ((IsXP64Bit)entry(dll, "IsXP64Bit"))());
        ((WriteUshort)entry(dll, "DlPortWritePortUshort"))(base, 0x1234);
        printf("DlPortReadPortUshort 0x%04X\n", ((ReadUshort)entry(dll, "DlPortReadPortUshort"))(base));
        ((WriteUlong)entry(dll, "DlPortWritePortUlong"))(base, 0xAA0BCC56ul);
        printf("DlPortReadPortUlong 0x%08lX\n", ((ReadUlong)entry(dll, "DlPortReadPortUlong"))(base));
        mapped = ((MapPhysToLin)entry(dll, "MapPhysToLin"))((unsigned char *)0xA0000, 4096, &handle);
        printf("MapPhysToLin %s handle %s\n", mapped == NULL ? "null" : "mapped",
               handle == (HANDLE)(ULONG_PTR)0x1234 ? "untouched" : "changed");
        printf("UnmapPhysicalMemory %d\n", ((UnmapPhysicalMemory)entry(dll, "UnmapPhysicalMemory"))(handle, mapped));
        printf("GetPhysLong %d value %lu\n", ((GetPhysLong)entry(dll, "GetPhysLong"))((unsigned char *)0xA0000, &value),
               (unsigned long)value);
        printf("SetPhysLong %d\n", ((SetPhysLong)entry(dll, "SetPhysLong"))((unsigned char *)0xA0000, 5));
    } else {
        return 2;
    }
    return 0;
}
