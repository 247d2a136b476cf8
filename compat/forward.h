// The entry points that experiment frameworks look for (PsychoPy's
// psychopy.parallel, OpenSesame's parallel-port trigger, MATLAB's io64), as
// a forwarding to tarvik.dll's exports.  These follow those frameworks'
// conventions, not tarvik.dll's: raw register bytes, no inversions
// compensated, reads zero-extended to an int, no -1; without port access a
// read gives 0xFF and a write does nothing.  They keep no state and never
// print: the driver is probed (Test_Tarvik, which prints nothing) before
// each call, so tarvik.dll's failure line is never written.  Pure code,
// tested on the host.
#ifndef TARVIK_COMPAT_FORWARD_H
#define TARVIK_COMPAT_FORWARD_H

namespace compat {

// The tarvik.dll exports the entry points use; null when tarvik.dll (or an
// export) could not be had.
struct Tarvik {
    int (*test)() = nullptr;                           // Test_Tarvik: 0 when the driver is reachable
    int (*read)(unsigned port) = nullptr;              // Read_Port_Bit
    int (*write)(unsigned port, unsigned value) = nullptr;  // Write_Port_Bit
};

// Out32(port, value) and DlPortWritePortUchar(port, value): the low 16 bits
// of the port, the low 8 bits of the value, to Write_Port_Bit.
void write_port(const Tarvik *t, unsigned port, unsigned value);
// Inp32(port) and DlPortReadPortUchar(port): Read_Port_Bit's byte, or 0xFF.
int read_port(const Tarvik *t, unsigned port);
// IsInpOutDriverOpen(): 1 when the driver is reachable, else 0.
int driver_open(const Tarvik *t);

// DlPortWritePortUshort and DlPortWritePortUlong: `bytes` (2 or 4)
// consecutive byte writes from `port` on, low byte first, each port's low
// 16 bits kept; nothing without the driver.
void write_ports(const Tarvik *t, unsigned port, unsigned long value, unsigned bytes);
// DlPortReadPortUshort and DlPortReadPortUlong: `bytes` consecutive byte
// reads, low byte first; a byte that cannot be read is 0xFF, so that
// without the driver the word is all ones.
unsigned long read_ports(const Tarvik *t, unsigned port, unsigned bytes);

}  // namespace compat

#endif
