// The parallel ports that Windows knows about, with their I/O bases.
#ifndef TARVIK_CLI_PORT_LIST_H
#define TARVIK_CLI_PORT_LIST_H

#include <string>
#include <vector>

namespace cli {

struct KnownPort {
    std::string name;         // "LPT1"
    std::string description;  // Device Manager's name
    std::vector<std::pair<unsigned, unsigned>> io_ranges;  // first, last
};

// Reads the Ports device class through SetupAPI and the configuration
// manager: every present device whose PortName is LPTn, with its I/O
// resources (standard or not, as on PCI and PCIe cards).
std::vector<KnownPort> list_parallel_ports();

}  // namespace cli

#endif
