// The host level: the exports are the library's functions themselves, and
// the simulated platform hands stdout to the machine.
#include "rig.h"

namespace rig {

const Exports &exports() {
    static const Exports lib = {
        &::Write_Port_Bit, &::Read_Port_Bit, &::Modify_Port_Bit_Off, &::Modify_Port_Bit_On,
        &::Test_Tarvik,    &::LibMain,       &::_WEP,
    };
    return lib;
}

void begin_stdout(tarvik::sim::Machine &machine) { machine.take_stdout(); }

std::string end_stdout(tarvik::sim::Machine &machine) { return machine.take_stdout(); }

}  // namespace rig
