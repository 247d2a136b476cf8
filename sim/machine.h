// A simulated PC for running the library without hardware: a device that
// opens or not, an I/O port bus, and a log of everything the library did.
//
// Three things drive a Machine:
//   - the host build's platform (simulated/platform_machine.cpp),
//   - the Windows emulator (sim/win32/), which routes a loaded tarvik.dll's
//     CreateFileA/CloseHandle imports and its IN/OUT instructions here,
//   - tests and tools, which set it up and read the log.
// All members may be called from any thread; one lock guards the state.
#ifndef TARVIK_SIM_MACHINE_H
#define TARVIK_SIM_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include "lock.h"
#include <string>
#include <vector>

namespace tarvik {
namespace sim {

// The arguments of one device open, as CreateFileA received them.  The host
// platform only knows the path; the other fields keep their defaults there.
struct OpenCall {
    std::string path;
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    bool security_null = true;
    std::uint32_t disposition = 0;
    std::uint32_t flags = 0;
    bool template_null = true;
};

struct Event {
    enum Kind { kOpen, kClose, kIn, kOut, kStdout };
    explicit Event(Kind k) : kind(k) {}
    Kind kind;
    std::uint16_t port = 0;      // kIn, kOut
    std::uint8_t value = 0;      // kIn: the byte read; kOut: the byte written
    std::uintptr_t handle = 0;   // kOpen: the handle, 0 when it failed; kClose
    OpenCall open;               // kOpen
    std::string text;            // kStdout
};

// Something attached to the bus at one or more port numbers.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual bool claims(std::uint16_t port) const = 0;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

class Machine {
public:
    Machine() = default;
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // ---- set-up -------------------------------------------------------
    // Whether the driver's device opens (it does by default).
    void set_driver_present(bool present);
    // The next `opens` opens succeed; every open after them fails, as if
    // the driver went away.
    void lose_driver_after(unsigned opens);
    // A port that no device claims behaves as a latch: it reads back what
    // was last written, or `value` after set_port.  Unset ports read 0xFF.
    void set_port(std::uint16_t port, std::uint8_t value);
    // Attaches a device; the Machine does not own it.  Later attachments
    // win over earlier ones and over latches.
    void attach(PortDevice *device);
    void detach(PortDevice *device);
    // Turns logging off or on (it is on by default).  The benchmark turns
    // it off so that its figures show the library, not the log.
    void set_logging(bool on);

    // ---- what the platform calls -----------------------------------------
    // A simulated open: decides by the set-up, logs it, and on success
    // stores a new handle (never 0) and counts it as open.
    bool open_device(const OpenCall &call, std::uintptr_t *handle);
    // An open that really happened elsewhere: logs it with its result (0
    // when it failed) and counts a successful one as open.
    void record_open(const OpenCall &call, std::uintptr_t handle);
    // Logs a close.  Returns whether the handle was open.
    bool close_device(std::uintptr_t handle);
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void write_stdout(const char *text, std::size_t size);

    // ---- inspection -------------------------------------------------------
    std::vector<Event> events() const;
    void clear_events();
    std::size_t count(Event::Kind kind) const;
    std::size_t open_handle_count() const;
    // Everything written to stdout since the last take, in order.  Not
    // affected by clear_events.
    std::string take_stdout();
    // The set-up as it stands, for mirroring it elsewhere (the shared
    // simulated PC): whether opens succeed, whether that is limited by
    // lose_driver_after, the latches set or written, and the devices in
    // attachment order.
    bool driver_present() const;
    bool opens_limited() const;
    std::map<std::uint16_t, std::uint8_t> latches() const;
    std::vector<PortDevice *> devices() const;

    // ---- the machine the platform talks to --------------------------------
    // The host platform and the Windows emulator use the installed machine.
    static void install(Machine *machine);
    static Machine *installed();

private:
    void log(Event event);
    PortDevice *device_for(std::uint16_t port) const;

    mutable Lock mutex_;
    bool driver_present_ = true;
    bool limited_opens_ = false;
    unsigned opens_left_ = 0;
    bool logging_ = true;
    std::uintptr_t next_handle_ = 0x7A110000u;
    std::map<std::uintptr_t, int> open_;
    std::map<std::uint16_t, std::uint8_t> latches_;
    std::vector<PortDevice *> devices_;
    std::vector<Event> events_;
    std::string stdout_;
};

}  // namespace sim
}  // namespace tarvik

#endif
