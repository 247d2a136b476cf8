// The host level: the exports are the library's functions themselves, and
// the simulated platform hands stdout to the machine.
#include "rig.h"

namespace rig {

const Exports &exports() {
    static const Exports lib = {
#define TARVIK_EXPORT(name, ordinal, args) &::name,
        TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    };
    return lib;
}

void begin_stdout(tarvik::sim::Machine &machine) { machine.take_stdout(); }

std::string end_stdout(tarvik::sim::Machine &machine) { return machine.take_stdout(); }

const Abilities &abilities() {
    static const Abilities all = {true, true, true};
    return all;
}

}  // namespace rig
