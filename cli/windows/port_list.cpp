/*
 * Lists the present devices of the Windows ports class whose port name starts with LPT, with their
 * description and I/O ranges. list_parallel_ports walks the device set and asks the three helpers
 * about each device. A helper that finds nothing returns an empty result, so a port without a
 * description or known ranges is still listed.
 */
#include "port_list.h"

#include <windows.h>
// windows.h first
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <cctype>

namespace cli {

namespace {

std::string port_name(HDEVINFO set, SP_DEVINFO_DATA *info) {
    HKEY key = SetupDiOpenDevRegKey(set, info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return "";
    char name[64] = {0};
    // One byte is held back so that the zeroed array still ends the string if the registry value
    // has no terminator.
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    std::string result;
    if (RegQueryValueExA(key, "PortName", NULL, &type, reinterpret_cast<BYTE *>(name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        result = name;
    }
    RegCloseKey(key);
    return result;
}

std::string description(HDEVINFO set, SP_DEVINFO_DATA *info) {
    char text[256] = {0};
    // The friendly name is preferred; the device description is read only when that fails.
    if (SetupDiGetDeviceRegistryPropertyA(set, info, SPDRP_FRIENDLYNAME, NULL,
                                          reinterpret_cast<BYTE *>(text), sizeof text - 1, NULL) ||
        SetupDiGetDeviceRegistryPropertyA(set, info, SPDRP_DEVICEDESC, NULL,
                                          reinterpret_cast<BYTE *>(text), sizeof text - 1, NULL)) {
        return text;
    }
    return "";
}

std::vector<std::pair<unsigned, unsigned>> io_ranges(DEVINST device) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    LOG_CONF config;
    // The configuration in use now comes first, and the one set at boot is the fallback.
    if (CM_Get_First_Log_Conf(&config, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
        CM_Get_First_Log_Conf(&config, device, BOOT_LOG_CONF) != CR_SUCCESS) {
        return ranges;
    }
    RES_DES descriptor;
    // The walk starts from the configuration handle itself. It is not a resource descriptor, so
    // `first` keeps it from being freed as one.
    RES_DES previous = config;
    bool first = true;
    while (CM_Get_Next_Res_Des(&descriptor, previous, ResType_IO, NULL, 0) == CR_SUCCESS) {
        // The old descriptor marks the position in the walk, so it can be freed only once the next
        // one has been fetched.
        if (!first) CM_Free_Res_Des_Handle(previous);
        first = false;
        ULONG size = 0;
        if (CM_Get_Res_Des_Data_Size(&size, descriptor, 0) == CR_SUCCESS && size >= sizeof(IO_DES)) {
            std::vector<char> data(size);
            if (CM_Get_Res_Des_Data(descriptor, data.data(), size, 0) == CR_SUCCESS) {
                const IO_DES *io = reinterpret_cast<const IO_DES *>(data.data());
                ranges.emplace_back(static_cast<unsigned>(io->IOD_Alloc_Base),
                                    static_cast<unsigned>(io->IOD_Alloc_End));
            }
        }
        previous = descriptor;
    }
    if (!first) CM_Free_Res_Des_Handle(previous);
    CM_Free_Log_Conf_Handle(config);
    return ranges;
}

}  // namespace

std::vector<KnownPort> list_parallel_ports() {
    std::vector<KnownPort> ports;
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, NULL, NULL, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA info;
    // SetupDiEnumDeviceInfo fails unless the structure's size is filled in beforehand.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const std::string name = port_name(set, &info);
        // The name needs at least one character after the prefix: "LPT1" and "lpt2" pass, "LPT"
        // and "COM3" are skipped.
        if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'L' ||
            std::toupper(static_cast<unsigned char>(name[1])) != 'P' ||
            std::toupper(static_cast<unsigned char>(name[2])) != 'T') {
            continue;
        }
        ports.push_back({name, description(set, &info), io_ranges(info.DevInst)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace cli
