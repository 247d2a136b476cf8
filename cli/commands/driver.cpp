#include "groups.h"
namespace cli {
std::vector<Command> driver_commands() { return {}; }
}
