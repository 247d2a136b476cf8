"""Call tarvik.dll from Python with ctypes.

tarvik.dll is a 32-bit Windows DLL: use a 32-bit Python.  Every export is
stdcall (ctypes.WinDLL), takes 32-bit unsigned arguments and returns a
32-bit int, -1 when the giveio driver cannot be reached; this module turns
that -1 into TarvikError.

    >>> import tarvik
    >>> tarvik.driver_reachable()
    True
    >>> port = tarvik.ParallelPort(0x378)
    >>> port.D0 = True          # pin 2 high
    >>> port.Busy               # pin 11: True when high
    False
    >>> port.write_port(0x378, 0x55)
    >>> hex(port.read_port(0x379))
    '0x7f'

Line attributes are named as in the exports: Strobe, D0 ... D7, Ack, Busy,
Pe, Select, Autofeed, Error, Init, Select_In.  True means electrically
high.  The input lines (Ack, Busy, Pe, Select, Error) are read-only.
The library has no locks: serialise updates of one port across threads.
"""

import ctypes

__all__ = ["ParallelPort", "TarvikError", "driver_reachable", "load"]

# Every export and its number of 32-bit arguments.
_EXPORTS = {
    "Write_Port_Bit": 2,
    "Read_Port_Bit": 1,
    "Modify_Port_Bit_Off": 2,
    "Modify_Port_Bit_On": 2,
    "Strobe_On": 1,
    "Strobe_Off": 1,
    "Read_Strobe": 1,
    "D0_On": 1,
    "D0_Off": 1,
    "Read_D0": 1,
    "D1_On": 1,
    "D1_Off": 1,
    "Read_D1": 1,
    "D2_On": 1,
    "D2_Off": 1,
    "Read_D2": 1,
    "D3_On": 1,
    "D3_Off": 1,
    "Read_D3": 1,
    "D4_On": 1,
    "D4_Off": 1,
    "Read_D4": 1,
    "D5_On": 1,
    "D5_Off": 1,
    "Read_D5": 1,
    "D6_On": 1,
    "D6_Off": 1,
    "Read_D6": 1,
    "D7_On": 1,
    "D7_Off": 1,
    "Read_D7": 1,
    "Read_Ack": 1,
    "Read_Busy": 1,
    "Read_Pe": 1,
    "Read_Select": 1,
    "Autofeed_On": 1,
    "Autofeed_Off": 1,
    "Read_Autofeed": 1,
    "Read_Error": 1,
    "Init_On": 1,
    "Init_Off": 1,
    "Read_Init": 1,
    "Select_In_On": 1,
    "Select_In_Off": 1,
    "Read_Select_In": 1,
    "Test_Tarvik": 0,
    "LibMain": 0,
    "_WEP": 0,
}

# The 17 lines: (name, pin on the 25-pin connector, driven by the computer).
_LINES = (
    ("Strobe", 1, True),
    ("D0", 2, True),
    ("D1", 3, True),
    ("D2", 4, True),
    ("D3", 5, True),
    ("D4", 6, True),
    ("D5", 7, True),
    ("D6", 8, True),
    ("D7", 9, True),
    ("Ack", 10, False),
    ("Busy", 11, False),
    ("Pe", 12, False),
    ("Select", 13, False),
    ("Autofeed", 14, True),
    ("Error", 15, False),
    ("Init", 16, True),
    ("Select_In", 17, True),
)

_FAILED = -1


class TarvikError(OSError):
    """A tarvik.dll call returned -1: the giveio driver is not reachable."""


_dll = None


def load(path="tarvik.dll", library=None):
    """Loads tarvik.dll (or uses `library`, any ctypes library object) and
    declares its exports.  Called on first use with the defaults."""
    global _dll
    lib = library if library is not None else ctypes.WinDLL(path)
    for name, count in _EXPORTS.items():
        function = lib[name]
        function.argtypes = [ctypes.c_uint32] * count
        function.restype = ctypes.c_int32
    _dll = lib
    return lib


def _call(name, *args):
    if _dll is None:
        load()
    result = _dll[name](*args)
    if result == _FAILED:
        raise TarvikError("tarvik.dll: %s failed: the giveio driver is not reachable" % name)
    return result


def driver_reachable():
    """True when the giveio driver's device opens (Test_Tarvik)."""
    if _dll is None:
        load()
    return _dll["Test_Tarvik"]() == 0


def _check(what, number, largest):
    if not 0 <= number <= largest:
        raise ValueError("%s %r is not between 0 and %#x" % (what, number, largest))
    return number


class ParallelPort:
    """A parallel port at base I/O address `base` (LPT1: 0x378)."""

    def __init__(self, base=0x378):
        self.base = _check("base", base, 0xFFFF)

    def __repr__(self):
        return "ParallelPort(%#x)" % self.base

    # Byte-wide access to any I/O port.
    def read_port(self, address):
        """One byte from I/O port `address`, 0 to 255."""
        return _call("Read_Port_Bit", _check("address", address, 0xFFFF))

    def write_port(self, address, value):
        """Writes byte `value` to I/O port `address`."""
        _call("Write_Port_Bit", _check("address", address, 0xFFFF), _check("value", value, 0xFF))

    def set_bits(self, address, mask):
        """Read-modify-write: sets the bits of `mask` (Modify_Port_Bit_On)."""
        _call("Modify_Port_Bit_On", _check("address", address, 0xFFFF), _check("mask", mask, 0xFF))

    def clear_bits(self, address, mask):
        """Read-modify-write: clears the bits of `mask` (Modify_Port_Bit_Off)."""
        _call("Modify_Port_Bit_Off", _check("address", address, 0xFFFF), _check("mask", mask, 0xFF))

    @property
    def data(self):
        """The data register (D0..D7, pins 2..9) as a byte."""
        return self.read_port(self.base)

    @data.setter
    def data(self, value):
        self.write_port(self.base, value)


def _line_property(name, pin, output):
    def read(self):
        return _call("Read_" + name, self.base) == 1

    def drive(self, high):
        _call(name + ("_On" if high else "_Off"), self.base)

    direction = "output" if output else "input, read-only"
    doc = "Pin %d (%s): True when electrically high." % (pin, direction)
    return property(read, drive if output else None, None, doc)


for _name, _pin, _output in _LINES:
    setattr(ParallelPort, _name, _line_property(_name, _pin, _output))
del _name, _pin, _output
