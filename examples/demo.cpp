// A short tour of tarvik.dll under Wine: the driver probe through the real
// CreateFileA, then a simulated driver and port (sim/), with and without
// the driver.  Linked against the DLL's import library like any application.
#include <windows.h>

#include <cstdio>

#include "emulator.h"
#include "tarvik.h"

namespace sim = tarvik::sim;

int main() {
    sim::Machine machine;
    std::string error;
    // Must succeed before the first export is called, as the steps below depend on it; opens start
    // out real, so step 1 asks the actual system.
    if (!sim::win32::attach(GetModuleHandleA("tarvik.dll"), machine, sim::win32::Opens::kReal,
                            &error)) {
        std::fprintf(stderr, "demo: %s\n", error.c_str());
        return 1;
    }

    std::printf("1. Is the driver reachable?  (the real CreateFileA on \\\\.\\giveio)\n");
    const int probe = Test_Tarvik();
    std::printf("   Test_Tarvik() = %d  (%s)\n\n", probe,
                probe == 0 ? "reachable" : "not reachable: nothing is written");

    // From here on opens go to `machine`, so the results no longer depend on what is installed.
    sim::win32::set_opens(sim::win32::Opens::kSimulated);
    machine.set_driver_present(false);
    std::printf("2. A simulated machine without the driver:\n");
    std::printf("   Test_Tarvik() = %d\n", Test_Tarvik());
    std::printf("   Read_Port_Bit(0x378) writes:\n   ");
    // The DLL writes its failure line to msvcrt's stdout itself, so the indent is flushed first to
    // come out ahead of it.
    std::fflush(stdout);
    // Called outside printf, so that the DLL's line is written before the text that reports the
    // result.
    const int failed = Read_Port_Bit(0x378);
    std::printf("   and returns %d\n\n", failed);

    machine.set_driver_present(true);
    std::printf("3. The same machine with the driver, and a port at 0x378:\n");
    std::printf("   Test_Tarvik() = %d\n", Test_Tarvik());
    std::printf("   Write_Port_Bit(0x378, 0xA5) = %d\n", Write_Port_Bit(0x378, 0xA5));
    // Kept from before the bits are cleared below, because the exit status is decided by this
    // value.
    const int byte = Read_Port_Bit(0x378);
    std::printf("   Read_Port_Bit(0x378) = %d (0x%02X)\n", byte, static_cast<unsigned>(byte));
    // Clearing the low four bits of 0xA5 leaves 0xA0, which the next read should show.
    std::printf("   Modify_Port_Bit_Off(0x378, 0x0F) = %d\n", Modify_Port_Bit_Off(0x378, 0x0F));
    std::printf("   Read_Port_Bit(0x378) = 0x%02X\n", static_cast<unsigned>(Read_Port_Bit(0x378)));
    std::printf("   Device opens: %u, closes: %u, handles left open: %u\n",
                static_cast<unsigned>(machine.count(sim::Event::kOpen)),
                static_cast<unsigned>(machine.count(sim::Event::kClose)),
                static_cast<unsigned>(machine.open_handle_count()));
    // Only the simulated write and read back decide success; the real driver's probe in step 1
    // does not, so the demo can succeed without a driver.
    return byte == 0xA5 ? 0 : 1;
}
