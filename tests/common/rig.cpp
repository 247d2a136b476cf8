/*
 * Installs each test's own machine before stdout capture starts, and ends the capture before
 * taking that machine away again. TakeStdout closes one capture and opens the next, so no text is
 * returned twice. PortAccesses reduces the machine's event log to port reads and writes, in order.
 */
#include "rig.h"

#include <iomanip>

const std::string kMessage = "Couldn't access giveio device\n";

void PrintTo(const PortAccess &access, std::ostream *os) {
    *os << (access.write ? "Out(0x" : "In(0x") << std::hex << access.port << ", 0x"
        << access.value << ")" << std::dec;
}

void LibraryTest::SetUp() {
    tarvik::sim::Machine::install(&machine);
    rig::begin_stdout(machine);
}

void LibraryTest::TearDown() {
    rig::end_stdout(machine);
    tarvik::sim::Machine::install(nullptr);
}

std::string LibraryTest::TakeStdout() {
    std::string text = rig::end_stdout(machine);
    rig::begin_stdout(machine);
    return text;
}
std::vector<PortAccess> LibraryTest::PortAccesses() const {
    std::vector<PortAccess> accesses;
    for (const auto &e : machine.events()) {
        if (e.kind == tarvik::sim::Event::kIn) accesses.push_back(In(e.port, e.value));
        if (e.kind == tarvik::sim::Event::kOut) accesses.push_back(Out(e.port, e.value));
    }
    return accesses;
}
