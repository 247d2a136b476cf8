/*
 * Models the port's three registers through the levels on its pins. A write only stores the data
 * or control byte; pin() works out a level on demand from those bytes, the loopback wiring and the
 * levels given to drive, and reads of data and status are put together from pin(). Nothing derived
 * is cached in State, so a change to the plug or to a driven pin shows at the next read.
 */
#include "parallel_port.h"

#include <utility>

namespace tarvik {
namespace sim {

namespace {

constexpr std::uint16_t kDataOffset = 0;
constexpr std::uint16_t kStatusOffset = 1;
constexpr std::uint16_t kControlOffset = 2;

// The connector's wiring of the control and status registers, bit by bit.
struct PinBit {
    int pin;
    std::uint8_t bit;
};
constexpr PinBit kControlPins[] = {{1, 0x01}, {14, 0x02}, {16, 0x04}, {17, 0x08}};
constexpr PinBit kStatusPins[] = {{15, 0x08}, {13, 0x10}, {12, 0x20}, {10, 0x40}, {11, 0x80}};

std::uint16_t offset_of(std::uint16_t base, std::uint16_t port) {
    // The cast wraps a port below the base to a large offset (base 0x378, port 0x377 gives
    // 0xFFFF), so claims needs just one comparison.
    return static_cast<std::uint16_t>(port - base);
}

}  // namespace

const std::array<ParallelPort::Wire, 5> ParallelPort::kLoopbackPlug = {{
    {2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11},
}};

bool ParallelPort::is_output(int pin) { return (pin >= 1 && pin <= 9) || pin == 14 || pin == 16 || pin == 17; }

bool ParallelPort::is_input(int pin) { return (pin >= 10 && pin <= 13) || pin == 15; }

ParallelPort::State ParallelPort::power_on(std::uint16_t base) {
    State s{};
    s.base = base;
    s.data = 0x00;
    // 0x04 ^ kControlInverted (0x0B) is 0x0F, which has the bits of all four control pins set.
    s.control = 0x04;  // every control pin high, data drivers on
    s.driven.fill(-1);
    s.plugged = false;
    s.broken.fill(false);
    for (std::size_t i = 0; i < kLoopbackPlug.size(); ++i) {
        s.input_of[i] = static_cast<signed char>(kLoopbackPlug[i].input_pin);
    }
    return s;
}

ParallelPort::ParallelPort(std::uint16_t base) : s_(power_on(base)) {}

bool ParallelPort::claims(std::uint16_t port) const { return offset_of(s_.base, port) <= kControlOffset; }

bool ParallelPort::pin(int number) const {
    if (number >= 2 && number <= 9) {
        // With the drivers off the data pins float high unless driven.
        if (s_.control & kControlDataInput) return s_.driven[static_cast<std::size_t>(number)] != 0;
        return (s_.data >> (number - 2)) & 1;
    }
    for (const PinBit &p : kControlPins) {
        if (p.pin == number) return ((s_.control ^ kControlInverted) & p.bit) != 0;
    }
    if (is_input(number)) {
        if (s_.plugged) {
            for (std::size_t i = 0; i < kLoopbackPlug.size(); ++i) {
                // input_of holds the wiring as it stands: after cross_wires(0, 1) input 13 matches
                // entry 0 and follows pin 2. A broken wire is passed over, and the input falls
                // back to its driven level.
                if (s_.input_of[i] == number && !s_.broken[i]) {
                    return pin(kLoopbackPlug[i].output_pin);
                }
            }
        }
        return s_.driven[static_cast<std::size_t>(number)] != 0;  // released (-1) floats high
    }
    return false;
}

void ParallelPort::drive(int number, bool high) {
    if (number >= kFirstPin && number <= kLastPin) s_.driven[static_cast<std::size_t>(number)] = high ? 1 : 0;
}

void ParallelPort::release(int number) {
    // Reads as high, like 1, yet driven() can still tell the two apart.
    if (number >= kFirstPin && number <= kLastPin) s_.driven[static_cast<std::size_t>(number)] = -1;
}

void ParallelPort::plug_loopback(bool plugged) { s_.plugged = plugged; }

void ParallelPort::cross_wires(std::size_t a, std::size_t b) {
    if (a < s_.input_of.size() && b < s_.input_of.size()) std::swap(s_.input_of[a], s_.input_of[b]);
}

bool ParallelPort::break_wire(int pin) {
    for (std::size_t i = 0; i < kLoopbackPlug.size(); ++i) {
        if (kLoopbackPlug[i].output_pin == pin || kLoopbackPlug[i].input_pin == pin) {
            s_.broken[i] = true;
            return true;
        }
    }
    return false;
}

std::uint8_t ParallelPort::status_register() const {
    // With no plug and nothing driven the five inputs read high: levels becomes 0xFF and the
    // result is 0xFF ^ 0x80 = 0x7F.
    std::uint8_t levels = kStatusUnwired;
    for (const PinBit &p : kStatusPins) {
        if (pin(p.pin)) levels = static_cast<std::uint8_t>(levels | p.bit);
    }
    return static_cast<std::uint8_t>(levels ^ kStatusInverted);
}

std::uint8_t ParallelPort::read(std::uint16_t port) {
    switch (offset_of(s_.base, port)) {
        case kDataOffset: {
            std::uint8_t levels = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // Taken from the pins, so with the data drivers off the result is what the
                // attached device drives, not the stored byte.
                if (pin(2 + bit)) levels = static_cast<std::uint8_t>(levels | (1u << bit));
            }
            return levels;
        }
        case kStatusOffset:
            return status_register();
        // claims admits offsets 0 to 2, so for a claimed port this is the control register.
        default:
            return s_.control;
    }
}

void ParallelPort::write(std::uint16_t port, std::uint8_t value) {
    switch (offset_of(s_.base, port)) {
        case kDataOffset:
            s_.data = value;
            break;
        case kStatusOffset:
            break;  // read-only
        default:
            s_.control = value;
            break;
    }
}

}  // namespace sim
}  // namespace tarvik
