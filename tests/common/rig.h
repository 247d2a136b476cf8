// What a behaviour test needs from its level (host, real DLL, simulated
// DLL): the exports, a fresh simulated machine per test, and the bytes the
// library wrote to stdout.
#ifndef TARVIK_TEST_RIG_H
#define TARVIK_TEST_RIG_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports.h"
#include "machine.h"

namespace rig {

// Provided by each level.
const Exports &exports();
void begin_stdout(tarvik::sim::Machine &machine);
std::string end_stdout(tarvik::sim::Machine &machine);
// What the test's machine can show and do at this level.  At the simulated
// DLL's level it is bridged to the shared simulated PC, whose device is a
// switch that keeps no record of opens, cannot be timed to fail between
// the two checks of one call, and which has one parallel port; the tests
// leave out what needs these there.
struct Abilities {
    bool sees_device_opens;
    bool loses_the_driver_within_a_call;  // Machine::lose_driver_after
    bool several_ports;
};
const Abilities &abilities();

}  // namespace rig

// The failure line, byte for byte.
extern const std::string kMessage;

// One port access as the machine saw it.
struct PortAccess {
    bool write;
    unsigned port;
    unsigned value;
    bool operator==(const PortAccess &o) const {
        return write == o.write && port == o.port && value == o.value;
    }
};
inline PortAccess In(unsigned port, unsigned value) { return {false, port, value}; }
inline PortAccess Out(unsigned port, unsigned value) { return {true, port, value}; }
void PrintTo(const PortAccess &access, std::ostream *os);

// A test with a fresh machine (driver present, no events) and stdout being
// captured.  The exports are reachable as `lib`.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything written to stdout since the test began or since the last
    // TakeStdout; capturing goes on.
    std::string TakeStdout();
    std::vector<PortAccess> PortAccesses() const;
    std::size_t Count(tarvik::sim::Event::Kind kind) const { return machine.count(kind); }

    tarvik::sim::Machine machine;
    const Exports &lib = rig::exports();

};

#endif
