"""Call tarvik.dll from Python with ctypes.

tarvik.dll is a 32-bit Windows DLL: use a 32-bit Python.  This package
carries it, and loads it from its own folder, never from the search path.
Every export is stdcall (ctypes.WinDLL), takes 32-bit unsigned arguments
and returns a 32-bit int, -1 when the giveio driver cannot be reached; this
module turns that -1 into TarvikError.

    >>> import tarvik
    >>> tarvik.driver_reachable()
    True
    >>> port = tarvik.ParallelPort(0x378)
    >>> port.D0 = True          # pin 2 high
    >>> port.Busy               # pin 11: True when high; nothing attached, it floats high
    True
    >>> hex(port.read_port(0x379))  # the status register: Busy is bit 7, inverted
    '0x7f'
    >>> port.write_port(0x378, 0x55)
    >>> port.data
    85

Line attributes are named exactly as in the exports: Strobe, D0 ... D7,
Ack, Busy, Pe, Select, Autofeed, Error, Init, Select_In.  True means
electrically high; a level is True/False or 1/0, nothing else.  The input
lines (Ack, Busy, Pe, Select, Error) are read-only.  Any other attribute
name raises AttributeError, so a misspelt line never passes silently.
Ports and addresses are ints from 0 to 0xFFFF, bytes from 0 to 0xFF.

tarvik.load(simulated=True), or TARVIK_SIMULATED=1 in the environment (also
true, yes or on, in any case; 0, false, no, off or empty mean the real
DLL, and anything else is refused), loads the simulated variant instead
(sim/tarvik.dll): a simulated port shared with `tarvik sim`, for working
without hardware.  A ParallelPort can be copied and pickled: it is only its
base address.  port.pulse(line, width_us) and port.send_code(code, width_us,
reset) send timed pulses and event codes (EEG and MEG triggers), timed as
tarvik.exe times them, and return the width achieved in microseconds.
The library has no locks: serialise updates of one port across threads.
"""

import contextlib
import ctypes
import operator
import os
import sys
import threading
import time

__all__ = ["ParallelPort", "TarvikError", "Width", "driver_reachable", "load"]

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
    """A tarvik.dll call returned -1 (the giveio driver is not reachable),
    or the DLL cannot be loaded by this Python."""


# The prototyped functions, by export name.  ctypes makes a new function
# object on each lib[name], so the ones given prototypes are kept here.
_functions = None


def _wrong_python(pointer_bytes, platform, simulated=False):
    """Why this Python cannot load the DLL asked for, or None when it can.
    A 64-bit Windows Python has the simulated port (the win_amd64 wheel's
    64-bit sim/tarvik.dll), never the real one."""
    if platform != "win32":
        return "tarvik.dll is a Windows DLL; this Python runs on %s" % platform
    if pointer_bytes != 4 and not simulated:
        return ("this Python is %d-bit: the real port needs a 32-bit (x86) Python on 32-bit Windows "
                "(giveio does not load on 64-bit Windows, and a 64-bit Python cannot load the 32-bit "
                "tarvik.dll); tarvik.load(simulated=True), or TARVIK_SIMULATED=1, gives this Python the "
                "simulated port" % (8 * pointer_bytes))
    return None


def _library_path(simulated, pointer_bytes=4):
    """The DLL this Python loads: the real one beside this file, or the
    simulated one in sim/; a 64-bit Python's simulated one is in sim/x64/
    where the release zip carries both bitnesses (the win_amd64 wheel holds
    only the 64-bit one, in sim/)."""
    here = os.path.dirname(os.path.abspath(__file__))
    if simulated:
        if pointer_bytes == 8:
            both = os.path.join(here, "sim", "x64", "tarvik.dll")
            if os.path.isfile(both):
                return both
        return os.path.join(here, "sim", "tarvik.dll")
    return os.path.join(here, "tarvik.dll")


_TRUE_WORDS = ("1", "true", "yes", "on")
_FALSE_WORDS = ("", "0", "false", "no", "off")


def _simulated_from_environment(value):
    """What TARVIK_SIMULATED asks for: True, False, or TarvikError in words."""
    if value is None:
        return False
    word = value.strip().lower()
    if word in _TRUE_WORDS:
        return True
    if word in _FALSE_WORDS:
        return False
    raise TarvikError("TARVIK_SIMULATED=%r is not understood: use 1, true, yes or on for the "
                      "simulated DLL, and 0, false, no or off (or leave it unset) for the real one"
                      % value)


def load(path=None, library=None, simulated=None):
    """Loads tarvik.dll and declares its exports; called on first use.

    By default the DLL beside this file; with `simulated` true (default:
    TARVIK_SIMULATED in the environment) the simulated one in sim/.
    `path` names another file; `library` is any ctypes library object."""
    global _functions
    if library is None:
        if path is None and simulated is None:
            simulated = _simulated_from_environment(os.environ.get("TARVIK_SIMULATED"))
        problem = _wrong_python(ctypes.sizeof(ctypes.c_void_p), sys.platform, bool(simulated) and path is None)
        if problem:
            raise TarvikError(problem)
        if path is None:
            path = _library_path(simulated, ctypes.sizeof(ctypes.c_void_p))
        try:
            library = ctypes.WinDLL(path)
        except OSError as error:
            raise TarvikError("cannot load %s: %s" % (path, error)) from error
    functions = {}
    for name, count in _EXPORTS.items():
        try:
            function = library[name]
        except (AttributeError, KeyError) as error:
            raise TarvikError("%s is not tarvik.dll: it has no export %s" % (path or library, name)) from error
        function.argtypes = [ctypes.c_uint32] * count
        function.restype = ctypes.c_int32
        functions[name] = function
    _functions = functions
    return library


def _call(name, *args):
    if _functions is None:
        load()
    result = _functions[name](*args)
    if result == _FAILED:
        raise TarvikError("tarvik.dll: %s failed: the giveio driver is not reachable" % name)
    return result


def driver_reachable():
    """True when the giveio driver's device opens (Test_Tarvik)."""
    if _functions is None:
        load()
    return _functions["Test_Tarvik"]() == 0


def _number(what, value, largest, smallest=0):
    """`value` as an int from `smallest` to `largest`; refuses floats, strings and bools."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None
    if not smallest <= number <= largest:
        # Addresses and bytes in hex, as the docs give them; widths in decimal.
        top = "%#x" % largest if largest <= 0xFFFF else "%d" % largest
        raise ValueError("%s %r is not between %d and %s" % (what, number, smallest, top))
    return number


def _level(line, value):
    """A line's level: True/False, or the int 1/0."""
    if isinstance(value, bool):
        return value
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s takes True/False or 1/0, not %s %r"
                        % (line, type(value).__name__, value)) from None
    if number not in (0, 1):
        raise ValueError("%s takes True/False or 1/0, not %r" % (line, number))
    return number == 1


def _positive(what, value):
    """A width in microseconds: an int from 1 to 3600000000."""
    return _number(what, value, 3600000000, 1)


# The timing, as tarvik.exe's timing core does it: Windows wakes a sleep
# only at its timer's ticks (15.6 ms apart by default, 1 ms once raised),
# so sleep only while a late tick cannot pass the deadline, and spin on the
# performance counter over the last stretch; the thread runs at
# time-critical priority with the timer resolution raised to 1 ms, both
# undone on every way out.
_MARGIN_NS = 100000


def _resolution_ns():
    """The timer resolution in effect, in nanoseconds (1 ms off Windows)."""
    if sys.platform != "win32":
        return 1000000
    coarsest, finest, current = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_ulong()
    query = ctypes.WinDLL("ntdll").NtQueryTimerResolution
    if query(ctypes.byref(coarsest), ctypes.byref(finest), ctypes.byref(current)) != 0:
        return 15625000
    return current.value * 100


class _WindowsTiming:
    """The calls _raised makes of Windows; the tests give a fake one."""

    ERROR_PRIORITY = 0x7FFFFFFF  # THREAD_PRIORITY_ERROR_RETURN

    def __init__(self):
        self._kernel32 = ctypes.WinDLL("kernel32")
        self._winmm = ctypes.WinDLL("winmm")
        self._thread = self._kernel32.GetCurrentThread()

    def priority(self):
        return self._kernel32.GetThreadPriority(self._thread)

    def set_priority(self, priority):
        return self._kernel32.SetThreadPriority(self._thread, priority) != 0

    # winmm counts each period's requests in the process, so that a
    # framework's own timeBeginPeriod(1) outlives ours.
    def begin_period(self):
        return self._winmm.timeBeginPeriod(1) == 0  # TIMERR_NOERROR

    def end_period(self):
        self._winmm.timeEndPeriod(1)


_TIME_CRITICAL = 15  # THREAD_PRIORITY_TIME_CRITICAL


@contextlib.contextmanager
def _raised(system=None):
    """Time-critical priority and a 1 ms timer resolution, then both as
    they were before: the thread's own priority (not "normal"), and only
    this call's request of the resolution given back, on every way out."""
    if system is None:
        if sys.platform != "win32":
            yield
            return
        system = _WindowsTiming()
    previous = system.priority()
    raised_priority = previous != _WindowsTiming.ERROR_PRIORITY and system.set_priority(_TIME_CRITICAL)
    period = False
    try:
        period = system.begin_period()
        yield
    finally:
        if period:
            system.end_period()
        if raised_priority:
            system.set_priority(previous)


class _Clock:
    """What the timing uses of the machine; the tests give a fake one."""
    now = staticmethod(time.perf_counter_ns)
    sleep = staticmethod(time.sleep)
    resolution_ns = staticmethod(_resolution_ns)
    raised = staticmethod(_raised)


_CLOCK = _Clock()


def _wait_until(deadline_ns, resolution_ns, clock):
    """Sleeps whole milliseconds while a tick's lateness cannot pass the
    deadline, then spins."""
    while True:
        left = deadline_ns - clock.now()
        if left <= 0:
            return
        sleepable = left - resolution_ns - _MARGIN_NS
        if sleepable >= 1000000:
            clock.sleep((sleepable // 1000000) / 1000)


class Width(float):
    """A width achieved, in microseconds, edge to edge as measured; with
    the bounds of what it can have been (`min_us`, `max_us`): each edge
    lies within the call that made it, and the closing edge after the part
    of its call that no call writes in."""

    def __new__(cls, width_us, min_us, max_us):
        self = super().__new__(cls, width_us)
        self.min_us = min_us
        self.max_us = max_us
        return self

    def __repr__(self):
        return "Width(%.1f, min_us=%.1f, max_us=%.1f)" % (float(self), self.min_us, self.max_us)


def _early_issue_ns(after_write_ns=-1):
    """How early the call that ends a code (or a gap) may be issued: no more
    than the part of the call that began it known to come after its write,
    and that is known for no library (the simulated DLL stamps its write as
    the call begins), so 0.  As the timing core's rule."""
    return after_write_ns if after_write_ns > 0 else 0


def _timed_pulse(open_edge, close_edge, width_us, clock=_CLOCK):
    """Makes the leading edge, holds, makes the trailing one, and returns
    the width from edge to edge, with its bounds (Width).  Each edge's time
    is taken right after the call that makes it; the closing call is issued
    no earlier than the width after the opening call returned (less
    _early_issue_ns, which is 0), so that no code is shorter than asked,
    wherever in its call a library writes.  The closing write is made on
    every way out once the opening one was: on return, on KeyboardInterrupt
    and on any exception; if it fails, it raises."""
    with clock.raised():
        resolution = clock.resolution_ns()
        opening_failed = False
        early = _early_issue_ns()
        try:
            call = clock.now()
            try:
                open_edge()
            except TarvikError:
                opening_failed = True  # nothing was written
                raise
            leading = clock.now()
            _wait_until(leading + width_us * 1000 - early, resolution, clock)
        finally:
            if not opening_failed:
                closing_call = clock.now()
                close_edge()
        trailing = clock.now()
    return Width((trailing - leading) / 1000, (closing_call + early - leading) / 1000, (trailing - call) / 1000)


_OUTPUTS = tuple(name for name, _, output in _LINES if output)
_INPUTS = tuple(name for name, _, output in _LINES if not output)
_PINS = {name: pin for name, pin, _ in _LINES}


def _unknown(name):
    return AttributeError("ParallelPort has no line or attribute %r; the lines are %s"
                          % (name, ", ".join(name for name, _, _ in _LINES)))


class ParallelPort:
    """A parallel port at base I/O address `base` (LPT1: 0x378)."""

    __slots__ = ("_base",)

    def __init__(self, base=0x378):
        self.base = base

    def __repr__(self):
        return "ParallelPort(%#x)" % self._base

    def pulse(self, line, width_us):
        """Pulses output `line` (its exact name) to the opposite level for
        `width_us` microseconds and back; returns the width achieved, edge
        to edge, in microseconds, as a Width: a float with the bounds
        `min_us` and `max_us`.  Timed as `tarvik pulse` is."""
        if not isinstance(line, str) or line not in _OUTPUTS:
            raise ValueError("pulse takes an output line's name (%s), not %r" % (", ".join(_OUTPUTS), line))
        width = _positive("width_us", width_us)
        rest = _call("Read_" + line, self._base) == 1
        to_pulse, to_rest = (line + "_Off", line + "_On") if rest else (line + "_On", line + "_Off")
        base = self._base
        return _timed_pulse(lambda: _call(to_pulse, base), lambda: _call(to_rest, base), width)

    def send_code(self, code, width_us=5000, reset=0):
        """Writes the event code `code` (0 to 0xFF) to the data lines, holds
        it for `width_us` microseconds, then writes `reset`: a byte, or
        "previous" for the data lines' value before the code.  Returns the
        width achieved, in microseconds, as a Width with its bounds
        (`min_us`, never less than `width_us`, and `max_us`).  Timed as
        `tarvik trigger` is."""
        code = _number("code", code, 0xFF)
        width = _positive("width_us", width_us)
        if reset != "previous":
            if isinstance(reset, str) or isinstance(reset, bool):
                raise TypeError('reset takes a byte (0 to 0xff) or "previous", not %s %r'
                                % (type(reset).__name__, reset))
            try:
                reset = _number("reset", reset, 0xFF)
            except TypeError:
                raise TypeError('reset takes a byte (0 to 0xff) or "previous", not %s %r'
                                % (type(reset).__name__, reset)) from None
            except ValueError:
                raise ValueError('reset takes a byte (0 to 0xff) or "previous", not %r' % reset) from None
            if reset == code:
                raise ValueError("code %#04x is the reset value: it would make no edge" % code)
        else:
            reset = _call("Read_Port_Bit", self._base)
            if reset == code:
                raise ValueError("code %#04x is the reset value (the data lines hold it now): it would "
                                 "make no edge" % code)
        base = self._base
        return _timed_pulse(lambda: _call("Write_Port_Bit", base, code),
                            lambda: _call("Write_Port_Bit", base, reset), width)

    def __reduce__(self):
        # A port is its base address: copy and pickle make a new one there.
        return (ParallelPort, (self._base,))

    def __eq__(self, other):
        return isinstance(other, ParallelPort) and other._base == self._base

    def __hash__(self):
        return hash((ParallelPort, self._base))

    def __setattr__(self, name, value):
        if name in _INPUTS:
            raise AttributeError("%s is an input line (pin %d): it can be read, not set"
                                 % (name, _PINS[name]))
        if name not in _OUTPUTS and name not in ("base", "data"):
            raise _unknown(name)
        object.__setattr__(self, name, value)

    def __getattr__(self, name):
        # Only called when the name is none of the class's own.
        raise _unknown(name)

    @property
    def base(self):
        """The base I/O address: the data register; status and control follow."""
        return self._base

    @base.setter
    def base(self, value):
        object.__setattr__(self, "_base", _number("base", value, 0xFFFF))

    # Byte-wide access to any I/O port.
    def read_port(self, address):
        """One byte from I/O port `address`, 0 to 255."""
        return _call("Read_Port_Bit", _number("address", address, 0xFFFF))

    def write_port(self, address, value):
        """Writes byte `value` to I/O port `address`."""
        _call("Write_Port_Bit", _number("address", address, 0xFFFF), _number("value", value, 0xFF))

    def set_bits(self, address, mask):
        """Read-modify-write: sets the bits of `mask` (Modify_Port_Bit_On)."""
        _call("Modify_Port_Bit_On", _number("address", address, 0xFFFF), _number("mask", mask, 0xFF))

    def clear_bits(self, address, mask):
        """Read-modify-write: clears the bits of `mask` (Modify_Port_Bit_Off)."""
        _call("Modify_Port_Bit_Off", _number("address", address, 0xFFFF),
              _number("mask", mask, 0xFF))

    @property
    def data(self):
        """The data register (D0..D7, pins 2..9) as a byte."""
        return self.read_port(self._base)

    @data.setter
    def data(self, value):
        self.write_port(self._base, value)


def _line_property(name, pin, output):
    def read(self):
        return _call("Read_" + name, self._base) == 1

    def drive(self, level):
        _call(name + ("_On" if _level(name, level) else "_Off"), self._base)

    direction = "output" if output else "input, read-only"
    doc = "Pin %d (%s): True when electrically high." % (pin, direction)
    return property(read, drive if output else None, None, doc)


for _name, _pin, _output in _LINES:
    setattr(ParallelPort, _name, _line_property(_name, _pin, _output))
del _name, _pin, _output
