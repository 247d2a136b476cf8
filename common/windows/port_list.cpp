/*
 * Lists the present parallel ports by walking the Ports device class. list_parallel_ports
 * enumerates the devices, port_name reads each one's registry name, and those named LPT get a
 * description and their I/O ranges. Every SetupAPI and configuration manager call goes through the
 * table that device_api fills on first use, so its loaded flag is checked before anything else. A
 * device whose details cannot be read still appears, with an empty description or no ranges.
 */
#include "port_list.h"

#include <windows.h>
// windows.h first
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <cctype>

#include "windows/advapi32.h"

namespace cli {

namespace {

// The device-installation functions, loaded when `list` runs: importing
// them would load setupapi.dll and what it brings into every start of
// tarvik.exe, for one command.
struct DeviceApi {
// One list of (DLL, function) pairs, expanded twice: here into the member pointers and in
// device_api into their binding. A function added to it gets both.
#define TARVIK_DEVICE_FUNCTIONS(F)                                                                  \
    F(setupapi, SetupDiGetClassDevsA) F(setupapi, SetupDiEnumDeviceInfo)                           \
    F(setupapi, SetupDiDestroyDeviceInfoList) F(setupapi, SetupDiOpenDevRegKey)                    \
    F(setupapi, SetupDiGetDeviceRegistryPropertyA) F(cfgmgr32, CM_Get_First_Log_Conf)              \
    F(cfgmgr32, CM_Get_Next_Res_Des) F(cfgmgr32, CM_Free_Res_Des_Handle)                           \
    F(cfgmgr32, CM_Get_Res_Des_Data_Size) F(cfgmgr32, CM_Get_Res_Des_Data)                         \
    F(cfgmgr32, CM_Free_Log_Conf_Handle)
// decltype takes the type from the Windows header without using the function, so no import
// results.
#define TARVIK_POINTER(dll, name) decltype(&::name) name = nullptr;
    TARVIK_DEVICE_FUNCTIONS(TARVIK_POINTER)
#undef TARVIK_POINTER
    bool loaded = false;
};

const DeviceApi &device_api() {
    // Runs once, on the first call. The two DLLs are never freed, so the pointers stay valid until
    // the program ends.
    static const DeviceApi api = [] {
        DeviceApi a;
        HMODULE setupapi = LoadLibraryA("setupapi.dll");
        HMODULE cfgmgr32 = LoadLibraryA("cfgmgr32.dll");
        if (setupapi == NULL || cfgmgr32 == NULL) return a;
        a.loaded = true;
// The dll argument becomes the name of a local module handle, so setupapi and cfgmgr32 above must
// be spelled as in the list. One function not found turns loaded false for good.
#define TARVIK_BIND(dll, name)                                                                      \
    a.name = reinterpret_cast<decltype(a.name)>(reinterpret_cast<void *>(GetProcAddress(dll, #name))); \
    a.loaded = a.loaded && a.name != nullptr;
        TARVIK_DEVICE_FUNCTIONS(TARVIK_BIND)
#undef TARVIK_BIND
        return a;
    }();
    return api;
}

std::string port_name(HDEVINFO set, SP_DEVINFO_DATA *info) {
    HKEY key = device_api().SetupDiOpenDevRegKey(set, info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure with INVALID_HANDLE_VALUE, not null as most registry functions
    // leave it.
    if (key == INVALID_HANDLE_VALUE) return "";
    char name[64] = {0};
    // One byte is held back: a registry string may be stored without its NUL, and the zeroed last
    // byte then ends it. A value over 63 bytes fails the query and gives "".
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    std::string result;
    if (advapi32().RegQueryValueExA(key, "PortName", NULL, &type, reinterpret_cast<BYTE *>(name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        result = name;
    }
    advapi32().RegCloseKey(key);
    return result;
}

std::string description(HDEVINFO set, SP_DEVINFO_DATA *info) {
    char text[256] = {0};
    // The friendly name is preferred; the plain device description is asked for only when that
    // fails.
    if (device_api().SetupDiGetDeviceRegistryPropertyA(set, info, SPDRP_FRIENDLYNAME, NULL,
                                          reinterpret_cast<BYTE *>(text), sizeof text - 1, NULL) ||
        device_api().SetupDiGetDeviceRegistryPropertyA(set, info, SPDRP_DEVICEDESC, NULL,
                                          reinterpret_cast<BYTE *>(text), sizeof text - 1, NULL)) {
        return text;
    }
    return "";
}

std::vector<std::pair<unsigned, unsigned>> io_ranges(DEVINST device) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    LOG_CONF config;
    // The allocated configuration is what the device uses now; the one set at boot is the
    // fallback.
    if (device_api().CM_Get_First_Log_Conf(&config, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
        device_api().CM_Get_First_Log_Conf(&config, device, BOOT_LOG_CONF) != CR_SUCCESS) {
        return ranges;
    }
    RES_DES descriptor;
    // The first search starts from the configuration's handle, later ones from the descriptor
    // found before.
    RES_DES previous = config;
    bool first = true;
    while (device_api().CM_Get_Next_Res_Des(&descriptor, previous, ResType_IO, NULL, 0) == CR_SUCCESS) {
        // A descriptor is freed only after the next was found from it. With two, A and B: finding
        // A frees nothing, finding B frees A, and B is freed after the loop. The first flag keeps
        // config out of this, as it has its own free function.
        if (!first) device_api().CM_Free_Res_Des_Handle(previous);
        first = false;
        ULONG size = 0;
        // The data starts with an IO_DES header; anything smaller cannot hold one and is skipped.
        if (device_api().CM_Get_Res_Des_Data_Size(&size, descriptor, 0) == CR_SUCCESS && size >= sizeof(IO_DES)) {
            std::vector<char> data(size);
            if (device_api().CM_Get_Res_Des_Data(descriptor, data.data(), size, 0) == CR_SUCCESS) {
                const IO_DES *io = reinterpret_cast<const IO_DES *>(data.data());
                // Both ends are inclusive: 0x378 to 0x37F is eight ports.
                ranges.emplace_back(static_cast<unsigned>(io->IOD_Alloc_Base),
                                    static_cast<unsigned>(io->IOD_Alloc_End));
            }
        }
        previous = descriptor;
    }
    if (!first) device_api().CM_Free_Res_Des_Handle(previous);
    device_api().CM_Free_Log_Conf_Handle(config);
    return ranges;
}

}  // namespace

std::vector<KnownPort> list_parallel_ports() {
    std::vector<KnownPort> ports;
    if (!device_api().loaded) return ports;
    HDEVINFO set = device_api().SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, NULL, NULL, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA info;
    // Windows checks cbSize to tell the structure's version, so it must be set before the first
    // enumeration call.
    info.cbSize = sizeof info;
    for (DWORD i = 0; device_api().SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const std::string name = port_name(set, &info);
        // The class holds serial ports too. "lpt1" passes and keeps its spelling; "COM3", a bare
        // "LPT" and the "" of a failed read are skipped. The casts are needed because toupper is
        // undefined for negative values.
        if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'L' ||
            std::toupper(static_cast<unsigned char>(name[1])) != 'P' ||
            std::toupper(static_cast<unsigned char>(name[2])) != 'T') {
            continue;
        }
        ports.push_back({name, description(set, &info), io_ranges(info.DevInst)});
    }
    device_api().SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace cli
