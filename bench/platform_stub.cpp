// The platform seam as five empty operations (the device always opens), so
// that the instruction counts see only the library's own code; callgrind
// is told to leave these out.  Also the empty call that the counts'
// baseline measures.  A file of its own, so nothing here is inlined.
#include "platform.h"

namespace tarvik {
namespace platform {

bool open_device(const char *, Device *device) {
    *device = reinterpret_cast<Device>(0x100);
    return true;
}
void close_device(Device) {}
std::uint8_t port_in(std::uint16_t) { return 0x5A; }
void port_out(std::uint16_t, std::uint8_t) {}
void write_stdout(const char *, std::size_t) {}

}  // namespace platform
}  // namespace tarvik

extern "C" int bench_nothing(unsigned int) { return 0; }
