#include "groups.h"
namespace cli {
std::vector<Command> sim_commands() { return {}; }
}
