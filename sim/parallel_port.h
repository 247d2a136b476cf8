// A standard PC parallel port at the level of its 25-pin connector, for the
// simulated machine.  It is written from the port hardware's description,
// apart from the library's own line table, so that tests can state what
// they expect as electrical pin levels.
//
// Registers at base B:  data B (pins 2-9), status B+1 (input pins 10-13,
// 15), control B+2 (pins 1, 14, 16, 17).  The hardware inverts the control
// bits in kControlInverted and the status bits in kStatusInverted.
#ifndef TARVIK_SIM_PARALLEL_PORT_H
#define TARVIK_SIM_PARALLEL_PORT_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine.h"

namespace tarvik {
namespace sim {

class ParallelPort : public PortDevice {
public:
    // Bits the hardware inverts between register and pin.
    static constexpr std::uint8_t kControlInverted = 0x0B;  // C0, C1, C3
    static constexpr std::uint8_t kStatusInverted = 0x80;   // S7
    // Status bits 0-2 are not wired to a pin; they read as 1.
    static constexpr std::uint8_t kStatusUnwired = 0x07;
    // Control bit 5 turns the data drivers off (bidirectional ports).
    static constexpr std::uint8_t kControlDataInput = 0x20;

    static constexpr int kFirstPin = 1;
    static constexpr int kLastPin = 17;  // 18-25 are ground

    // Pins the computer drives, and pins the attached device drives.
    static bool is_output(int pin);
    static bool is_input(int pin);

    // Everything the port holds, as plain data, so that a port can live in
    // memory shared between processes (sim/shared/) and be rebuilt from it.
    struct State {
        std::uint16_t base;
        std::uint8_t data;
        std::uint8_t control;
        std::array<signed char, kLastPin + 1> driven;  // -1 released, 0 low, 1 high
        bool plugged;
        std::array<bool, 5> broken;
        std::array<signed char, 5> input_of;  // the wire's input pin (crossable)
    };
    // The power-on state: data 0x00, every control pin high, nothing
    // driven, no plug.
    static State power_on(std::uint16_t base);

    explicit ParallelPort(std::uint16_t base);
    explicit ParallelPort(const State &state) : s_(state) {}
    const State &state() const { return s_; }

    std::uint16_t base() const { return s_.base; }

    // The electrical level on a signal pin (1-17): true is high.
    bool pin(int number) const;

    // An attached device drives input pin `number` (10-13 or 15) high or
    // low.  An input that nothing drives floats high.
    void drive(int number, bool high);

    // The loopback test plug: D0-Error (2-15), D1-Select (3-13), D2-Pe
    // (4-12), D3-Ack (5-10), D4-Busy (6-11).  A wired input follows its
    // output pin.
    struct Wire {
        int output_pin;
        int input_pin;
    };
    static const std::array<Wire, 5> kLoopbackPlug;
    void plug_loopback(bool plugged);
    // Breaks the plug's wire at either of its pins; the input then floats.
    // Returns false when no wire of the plug has that pin.
    bool break_wire(int pin);
    // Crosses two wires of the plug (indexes into kLoopbackPlug): each
    // input then follows the other wire's output.
    void cross_wires(std::size_t a, std::size_t b);
    // Whether the plug is fitted, and what drives input pin `number`:
    // -1 nothing (it floats high), 0 low, 1 high.
    bool plugged() const { return s_.plugged; }
    int driven(int number) const { return s_.driven[static_cast<std::size_t>(number)]; }
    // Drive that an attached device stops: the pin floats again.
    void release(int number);

    // PortDevice
    bool claims(std::uint16_t port) const override;
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

private:
    std::uint8_t status_register() const;

    State s_;
};

}  // namespace sim
}  // namespace tarvik

#endif
