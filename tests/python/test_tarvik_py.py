"""The Python package tarvik against the library's logic on the host.

The shared object built beside this test holds the library's code with the
simulated platform; it stands in for ctypes.WinDLL("tarvik.dll").
Usage: python3 test_tarvik_py.py SHIM_LIBRARY BINDINGS_FOLDER
"""

import copy
import ctypes
import doctest
import importlib.util
import os
import pickle
import sys
import unittest
import unittest.mock

SHIM = sys.argv.pop(1)
sys.path.insert(0, sys.argv.pop(1))
import tarvik  # noqa: E402

library = ctypes.CDLL(SHIM)
library.shim_reset.argtypes = [ctypes.c_int, ctypes.c_uint]
tarvik.load(library=library)

BASE = 0x378


class ParallelPortTest(unittest.TestCase):
    def setUp(self):
        library.shim_reset(1, BASE)
        self.port = tarvik.ParallelPort(BASE)

    def test_outputs_drive_their_pins(self):
        for name, pin, output in tarvik._LINES:
            if not output:
                continue
            with self.subTest(line=name):
                for high in (True, False, True):
                    setattr(self.port, name, high)
                    self.assertEqual(library.shim_pin(pin), 1 if high else 0)
                    self.assertIs(getattr(self.port, name), high)

    def test_inputs_read_their_pins_and_cannot_be_set(self):
        for name, pin, output in tarvik._LINES:
            if output:
                continue
            with self.subTest(line=name):
                for high in (False, True):
                    library.shim_drive(pin, 1 if high else 0)
                    self.assertIs(getattr(self.port, name), high)
                with self.assertRaises(AttributeError):
                    setattr(self.port, name, True)

    def test_byte_methods(self):
        self.port.write_port(BASE, 0xA5)
        self.assertEqual(self.port.read_port(BASE), 0xA5)
        self.port.clear_bits(BASE, 0x0F)
        self.assertEqual(self.port.data, 0xA0)
        self.port.set_bits(BASE, 0x01)
        self.port.data = self.port.data | 0x02
        self.assertEqual(self.port.read_port(BASE), 0xA3)
        self.assertEqual([library.shim_pin(p) for p in range(2, 10)], [1, 1, 0, 0, 0, 1, 0, 1])

    def test_missing_driver_raises_and_touches_nothing(self):
        library.shim_reset(0, BASE)
        self.assertFalse(tarvik.driver_reachable())
        for attempt in (lambda: self.port.D0, lambda: setattr(self.port, "Strobe", True),
                        lambda: self.port.read_port(BASE), lambda: self.port.write_port(BASE, 1)):
            with self.assertRaises(tarvik.TarvikError):
                attempt()
        self.assertEqual(library.shim_port_accesses(), 0)
        library.shim_reset(1, BASE)
        self.assertTrue(tarvik.driver_reachable())

    def test_out_of_range_arguments_are_refused_before_any_call(self):
        for attempt in (lambda: tarvik.ParallelPort(0x10000),
                        lambda: self.port.write_port(0x378, 256),
                        lambda: self.port.read_port(-1),
                        lambda: self.port.set_bits(0x378, 0x100)):
            with self.assertRaises(ValueError):
                attempt()
        self.assertEqual(library.shim_port_accesses(), 0)


class StrictnessTest(unittest.TestCase):
    """Every mistake is refused with an exception before any port access."""

    def setUp(self):
        library.shim_reset(1, BASE)
        self.port = tarvik.ParallelPort(BASE)

    def assert_refused(self, error, attempt):
        with self.assertRaises(error):
            attempt()
        self.assertEqual(library.shim_port_accesses(), 0)
        self.assertEqual([library.shim_pin(p) for p in range(1, 18)], POWER_ON_PINS)

    def test_only_the_exact_line_names_exist(self):
        for name in ("d0", "D8", "strobe", "SelectIn", "Select_in", "BUSY", "Read_D0", "D0_On",
                     "pin2", "extra"):
            with self.subTest(name=name):
                self.assert_refused(AttributeError, lambda: setattr(self.port, name, True))
                self.assert_refused(AttributeError, lambda: getattr(self.port, name))
        self.assertFalse(hasattr(self.port, "__dict__"))

    def test_levels_are_bool_or_0_or_1(self):
        cases = [("low", TypeError), ("1", TypeError), (1.0, TypeError), (0.0, TypeError),
                 (None, TypeError), (b"\x01", TypeError), (2, ValueError), (-1, ValueError),
                 (256, ValueError)]
        for value, error in cases:
            with self.subTest(value=value):
                self.assert_refused(error, lambda: setattr(self.port, "D0", value))
        for value, pin in ((1, 1), (0, 0), (True, 1), (False, 0)):
            with self.subTest(value=value):
                self.port.D0 = value
                self.assertEqual(library.shim_pin(2), pin)

    def test_ports_and_bytes_are_ints_in_range(self):
        cases = [
            (lambda: tarvik.ParallelPort(888.0), TypeError),
            (lambda: tarvik.ParallelPort("0x378"), TypeError),
            (lambda: tarvik.ParallelPort(True), TypeError),
            (lambda: tarvik.ParallelPort(0x10000), ValueError),
            (lambda: tarvik.ParallelPort(-1), ValueError),
            (lambda: setattr(self.port, "base", 0x378 + 0.5), TypeError),
            (lambda: self.port.read_port(889.0), TypeError),
            (lambda: self.port.read_port(-1), ValueError),
            (lambda: self.port.read_port(0x10000), ValueError),
            (lambda: self.port.write_port(0x378, 256), ValueError),
            (lambda: self.port.write_port(0x378, 1.0), TypeError),
            (lambda: self.port.set_bits(0x378, 0x100), ValueError),
            (lambda: self.port.clear_bits("888", 1), TypeError),
            (lambda: setattr(self.port, "data", 0x1FF), ValueError),
        ]
        for number, (attempt, error) in enumerate(cases):
            with self.subTest(case=number):
                self.assert_refused(error, attempt)
        self.assertEqual(repr(self.port), "ParallelPort(0x378)")
        self.assertEqual(repr(tarvik.ParallelPort(0xFFFF)), "ParallelPort(0xffff)")

    def test_prototypes_are_kept(self):
        # With its prototype in place, a call with too few arguments is
        # refused by ctypes instead of reading garbage from the stack.
        for name, count in (("Write_Port_Bit", 2), ("Modify_Port_Bit_On", 2), ("D0_On", 1),
                            ("Read_Busy", 1), ("Test_Tarvik", 0)):
            with self.subTest(name=name):
                if count:
                    with self.assertRaises(TypeError):
                        tarvik._call(name, *([BASE] * (count - 1)))
                self.assertEqual(len(tarvik._functions[name].argtypes), count)
                self.assertIs(tarvik._functions[name].restype, ctypes.c_int32)

    def test_a_python_that_cannot_load_the_dll_is_told_why(self):
        cases = [(8, "win32", False, "needs a 32-bit (x86) Python on 32-bit Windows"),
                 (8, "win32", True, None),  # a 64-bit Python has the simulated port
                 (4, "linux", False, "Windows DLL"), (4, "linux", True, "Windows DLL"),
                 (4, "win32", False, None), (4, "win32", True, None)]
        for pointer_bytes, platform, simulated, words in cases:
            with self.subTest(bytes=pointer_bytes, platform=platform, simulated=simulated):
                problem = tarvik._wrong_python(pointer_bytes, platform, simulated)
                if words is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(words, problem)
        self.assertIn("tarvik.load(simulated=True)", tarvik._wrong_python(8, "win32"))
        # This test's own Python is not a 32-bit Windows one.
        saved = tarvik._functions
        try:
            with self.assertRaisesRegex(tarvik.TarvikError, "Windows DLL|64-bit"):
                tarvik.load()
        finally:
            tarvik._functions = saved

    def test_a_64_bit_windows_python_imports_and_is_told_which_port_it_has(self):
        # This test's Python is 64-bit: as a Windows one, the import works;
        # load() says in words why the real port is out of reach, and the
        # simulated one is loaded from the package's sim folder.
        source = importlib.util.spec_from_file_location("tarvik_as_on_windows", tarvik.__file__)
        module = importlib.util.module_from_spec(source)
        with unittest.mock.patch.object(sys, "platform", "win32"):
            source.loader.exec_module(module)
            with self.assertRaisesRegex(module.TarvikError, "needs a 32-bit \\(x86\\) Python on 32-bit Windows"):
                module.load()
            opened = []

            def fake_windll(path):
                opened.append(path)
                return library

            with unittest.mock.patch.object(ctypes, "WinDLL", fake_windll, create=True):
                module.load(simulated=True)
                with unittest.mock.patch.dict(os.environ, {"TARVIK_SIMULATED": "1"}):
                    module.load()
        folder = os.path.dirname(os.path.abspath(module.__file__))
        self.assertEqual(opened, [os.path.join(folder, "sim", "tarvik.dll")] * 2)

    def test_the_dll_is_looked_for_beside_the_package(self):
        folder = os.path.dirname(os.path.abspath(tarvik.__file__))
        self.assertEqual(tarvik._library_path(False), os.path.join(folder, "tarvik.dll"))
        self.assertEqual(tarvik._library_path(True), os.path.join(folder, "sim", "tarvik.dll"))
        # A 64-bit Python: sim/x64 where the zip carries both bitnesses, else
        # sim/ as the win_amd64 wheel has it; never sim/x64 for 32 bits.
        both = os.path.join(folder, "sim", "x64", "tarvik.dll")
        rows = ((8, True, both), (8, False, os.path.join(folder, "sim", "tarvik.dll")),
                (4, True, os.path.join(folder, "sim", "tarvik.dll")))
        for pointer_bytes, zipped, expected in rows:
            with self.subTest(pointer_bytes=pointer_bytes, zipped=zipped), \
                    unittest.mock.patch.object(os.path, "isfile", lambda p, z=zipped: z and p == both):
                self.assertEqual(tarvik._library_path(True, pointer_bytes), expected)
                self.assertEqual(tarvik._library_path(False, pointer_bytes), os.path.join(folder, "tarvik.dll"))


class PackageTest(unittest.TestCase):
    def setUp(self):
        library.shim_reset(1, BASE)

    def test_a_port_can_be_copied_and_pickled(self):
        port = tarvik.ParallelPort(0x278)
        for twin in (copy.copy(port), copy.deepcopy(port), pickle.loads(pickle.dumps(port))):
            with self.subTest(twin=twin):
                self.assertIsNot(twin, port)
                self.assertEqual(twin.base, 0x278)
                self.assertEqual(twin, port)
                twin.D1 = True
                self.assertEqual(library.shim_pin(3), 0)  # the shim's port is at 0x378
        self.assertNotEqual(tarvik.ParallelPort(0x378), port)

    def test_the_environment_picks_the_dll(self):
        folder = os.path.dirname(os.path.abspath(tarvik.__file__))
        real = os.path.join(folder, "tarvik.dll")
        simulated = os.path.join(folder, "sim", "tarvik.dll")
        cases = [(None, None, real), ("1", None, simulated), ("true", None, simulated),
                 ("TRUE", None, simulated), ("Yes", None, simulated), ("on", None, simulated),
                 ("0", None, real), ("false", None, real), ("False", None, real), ("no", None, real),
                 ("off", None, real), ("", None, real),
                 # An explicit argument wins over the environment.
                 ("1", False, real), ("0", True, simulated), (None, True, simulated)]
        saved = tarvik._functions
        try:
            for value, argument, expected in cases:
                with self.subTest(environment=value, simulated=argument):
                    opened = []

                    def fake_dll(path):
                        opened.append(path)
                        return library

                    environment = {} if value is None else {"TARVIK_SIMULATED": value}
                    with unittest.mock.patch.dict(os.environ, environment, clear=True), \
                            unittest.mock.patch.object(tarvik, "_wrong_python", return_value=None), \
                            unittest.mock.patch.object(tarvik.ctypes, "WinDLL", fake_dll, create=True):
                        tarvik.load(simulated=argument)
                    self.assertEqual(opened, [expected])
            for value in ("2", "maybe", "simulated", "yes please"):
                with self.subTest(environment=value):
                    with unittest.mock.patch.dict(os.environ, {"TARVIK_SIMULATED": value}, clear=True), \
                            unittest.mock.patch.object(tarvik, "_wrong_python", return_value=None), \
                            unittest.mock.patch.object(tarvik.ctypes, "WinDLL", create=True) as dll:
                        with self.assertRaisesRegex(tarvik.TarvikError, "TARVIK_SIMULATED=%r is not understood" % value):
                            tarvik.load()
                        dll.assert_not_called()
        finally:
            tarvik._functions = saved

    def recorded(self, attempt):
        """Runs `attempt` against fakes of the exports; returns the calls in order."""
        calls = []

        def fake(name):
            def call(*args):
                calls.append((name,) + args)
                return 1 if name.startswith("Read_") and name != "Read_Port_Bit" else 0x81
            return call

        saved = tarvik._functions
        tarvik._functions = {name: fake(name) for name in tarvik._EXPORTS}
        try:
            result = attempt()
        finally:
            tarvik._functions = saved
        return calls, result

    def test_pulse_and_send_code_call_the_exports_in_order(self):
        port = tarvik.ParallelPort(0x278)
        calls, width = self.recorded(lambda: port.pulse("Strobe", 2000))
        # Strobe reads high: it pulses low (Strobe_Off), then back high.
        self.assertEqual(calls, [("Read_Strobe", 0x278), ("Strobe_Off", 0x278), ("Strobe_On", 0x278)])
        self.assertGreaterEqual(width, 1900)
        calls, _ = self.recorded(lambda: port.send_code(0x2A, width_us=1000))
        self.assertEqual(calls, [("Write_Port_Bit", 0x278, 0x2A), ("Write_Port_Bit", 0x278, 0)])
        calls, _ = self.recorded(lambda: port.send_code(7, width_us=100, reset=0x10))
        self.assertEqual(calls, [("Write_Port_Bit", 0x278, 7), ("Write_Port_Bit", 0x278, 0x10)])
        calls, _ = self.recorded(lambda: port.send_code(7, width_us=100, reset="previous"))
        self.assertEqual(calls, [("Read_Port_Bit", 0x278), ("Write_Port_Bit", 0x278, 7),
                                 ("Write_Port_Bit", 0x278, 0x81)])

    def test_pulse_and_send_code_refuse_bad_arguments_before_any_call(self):
        port = tarvik.ParallelPort(BASE)
        cases = [
            (lambda: port.pulse("Busy", 100), ValueError),        # an input
            (lambda: port.pulse("strobe", 100), ValueError),      # not the exact name
            (lambda: port.pulse(2, 100), ValueError),
            (lambda: port.pulse("D0", 0), ValueError),
            (lambda: port.pulse("D0", -5), ValueError),
            (lambda: port.pulse("D0", 1.5), TypeError),
            (lambda: port.pulse("D0", True), TypeError),
            (lambda: port.send_code(256), ValueError),
            (lambda: port.send_code(-1), ValueError),
            (lambda: port.send_code("0x2A"), TypeError),
            (lambda: port.send_code(0x2A, width_us=0), ValueError),
            (lambda: port.send_code(0x2A, width_us=5000.0), TypeError),
            (lambda: port.send_code(0x2A, reset=0x2A), ValueError),  # no edge
            (lambda: port.send_code(0, reset=0), ValueError),
            (lambda: port.send_code(1, reset="last"), TypeError),
            (lambda: port.send_code(1, reset=256), ValueError),
        ]
        for number, (attempt, error) in enumerate(cases):
            with self.subTest(case=number):
                calls, _ = self.recorded(lambda: self.assertRaises(error, attempt))
                self.assertEqual(calls, [])
        # 'previous' equal to the code: only the read is made.
        calls, _ = self.recorded(lambda: self.assertRaises(ValueError, lambda: port.send_code(0x81, reset="previous")))
        self.assertEqual(calls, [("Read_Port_Bit", BASE)])

    def test_send_code_on_the_modelled_port(self):
        port = tarvik.ParallelPort(BASE)
        port.data = 0x81
        width = port.send_code(0x2A, width_us=3000, reset="previous")
        self.assertGreaterEqual(width, 2700)
        self.assertEqual(port.data, 0x81)
        self.assertEqual(port.pulse("D1", 1000) >= 900, True)
        self.assertEqual(library.shim_pin(3), 0)  # D1 rests low again

    def test_the_module_docstring_is_true(self):
        # Its example runs on the modelled port: nothing attached at 0x378.
        failed, tried = doctest.testmod(tarvik, report=True)
        self.assertGreater(tried, 0)
        self.assertEqual(failed, 0)


class FakeClock:
    """A clock whose sleep ends late by `late_ns` (the worst a tick allows),
    and which spins in steps of 1 us; it records what the timing does."""

    def __init__(self, resolution_ns, late_ns, opening_ns=0):
        self.t = 1000000000
        self.resolution = resolution_ns
        self.late_ns = late_ns
        self.opening_ns = opening_ns
        self.events = []
        self.sleep_ends = []

    def now(self):
        self.t += 1000  # each look at the clock: a microsecond of spinning
        return self.t

    def sleep(self, seconds):
        self.events.append(("sleep", seconds))
        self.t += int(round(seconds * 1e9)) + self.late_ns
        self.sleep_ends.append(self.t)

    def resolution_ns(self):
        return self.resolution

    def raised(self):
        clock = self

        class Raised:
            def __enter__(self):
                clock.events.append("raised")

            def __exit__(self, *exc):
                clock.events.append("restored")
                return False

        return Raised()

    # The edges: each call takes the clock forward.
    def open_edge(self):
        self.t += self.opening_ns
        self.events.append(("open", self.t))

    def close_edge(self):
        self.events.append(("close", self.t))


class CallClock(FakeClock):
    """A clock that reads 50 ns on at each look, and whose calls take their
    time: `call_ns()` gives a call's latency and where in it its edge falls
    (both in ns); `late_ns()` how late each sleep ends.  The edges are kept."""

    def __init__(self, call_ns, late_ns=lambda: 0):
        super().__init__(1000000, 0)
        self.edges = []
        self._call_ns = call_ns
        self._late_ns = late_ns

    def now(self):
        self.t += 50
        return self.t

    def sleep(self, seconds):
        self.t += int(round(seconds * 1e9)) + self._late_ns()

    def call(self):
        latency, edge = self._call_ns()
        self.edges.append(self.t + edge)
        self.t += latency


class TimingTest(unittest.TestCase):
    """pulse and send_code's timing against a fake clock and sleep, at 1 ms and
    15.6 ms resolution, as the C++ core is tested."""

    def test_a_slow_opening_never_shortens_and_no_sleep_reaches_the_last_tick(self):
        for resolution, late in ((1000000, 1000000), (1000000, 0), (15625000, 15625000), (15625000, 0)):
            for width_us in (100, 2000, 5000, 20000, 100000):
                for opening_ns in (0, 300000):
                    with self.subTest(resolution=resolution, late=late, width=width_us, opening=opening_ns):
                        clock = FakeClock(resolution, late, opening_ns)
                        # A first code: no closing call measured yet, so
                        # the close is issued the whole width after the
                        # opening call returned, however slow that was.
                        width = tarvik._timed_pulse(clock.open_edge, clock.close_edge, width_us, clock)
                        opened = [e for e in clock.events if e[0] == "open"][0][1]
                        closed = [e for e in clock.events if e[0] == "close"][0][1]
                        leading = opened + 1000
                        deadline = leading + width_us * 1000
                        self.assertGreaterEqual(closed, deadline)
                        self.assertLess(closed, deadline + 3000)
                        self.assertAlmostEqual(width, (closed + 1000 - leading) / 1000, delta=2)
                        self.assertGreaterEqual(width.min_us, width_us)
                        self.assertLessEqual(width.min_us, width)
                        self.assertGreaterEqual(width.max_us, width)
                        # Every sleep, however late, ended before the deadline.
                        for end in clock.sleep_ends:
                            self.assertLessEqual(end, deadline - tarvik._MARGIN_NS)
                        # Priority and resolution raised around it all, and undone.
                        self.assertEqual(clock.events[0], "raised")
                        self.assertEqual(clock.events[-1], "restored")

    def test_never_shorter_than_asked_with_random_call_latencies(self):
        # Each call takes a latency drawn at random (a floor and a long
        # tail, with now and then a call 100 times slower), and writes at a
        # random point of it, from its start to its end (the simulated DLL
        # writes at the start, a stand-in library where it likes); the
        # clock reads where the calls leave it.  Over 10,000 codes, edge to
        # edge is never short, and always within the bounds reported.
        import random
        rng = random.Random(20261226)

        def random_call():
            latency = 2000 + int(rng.expovariate(1 / 3000))
            if rng.random() < 0.01:
                latency *= 100
            return latency, rng.choice((0, latency, rng.randrange(0, latency + 1)))

        short = outside = 0
        for n in range(10000):
            clock = CallClock(random_call, lambda: rng.randrange(0, 200000))
            width_us = rng.choice((100, 250, 1000))
            width = tarvik._timed_pulse(clock.call, clock.call, width_us, clock)
            true_us = (clock.edges[1] - clock.edges[0]) / 1000
            short += true_us < width_us
            outside += not (width.min_us <= true_us <= width.max_us)
            self.assertGreaterEqual(width.min_us, width_us)
        self.assertEqual((short, outside), (0, 0))

    def test_a_call_that_writes_at_its_start_never_cuts_a_code(self):
        # Every call takes 40 us and writes as it begins (the simulated DLL
        # stamps its write under its lock at the start of the call): the
        # close is issued no earlier than the width after the opening call
        # returned, so the code is the width asked plus the opening call's
        # 40 us, never less, for a first code and for every later one.
        for width_us in (100, 1000, 5000):
            with self.subTest(width=width_us):
                widths = []
                for _ in range(21):
                    clock = CallClock(lambda: (40000, 0))
                    tarvik._timed_pulse(clock.call, clock.call, width_us, clock)
                    widths.append((clock.edges[1] - clock.edges[0]) / 1000)
                widths.sort()
                self.assertGreaterEqual(widths[0], width_us)
                self.assertLess(abs(widths[10] - width_us - 40), 2, widths)

    def test_priority_and_timer_resolution_are_restored_to_what_they_were(self):
        class System:
            def __init__(self, priority, period_ok=True, priority_ok=True):
                self.calls = []
                self._priority = priority
                self.period_ok = period_ok
                self.priority_ok = priority_ok

            def priority(self):
                self.calls.append(("priority",))
                return self._priority

            def set_priority(self, p):
                self.calls.append(("set_priority", p))
                return self.priority_ok

            def begin_period(self):
                self.calls.append(("begin_period",))
                return self.period_ok

            def end_period(self):
                self.calls.append(("end_period",))

        cases = (
            # A thread at priority 2 (highest) goes back to 2, not to normal.
            ("priority 2", System(2), None,
             [("priority",), ("set_priority", 15), ("begin_period",), ("end_period",), ("set_priority", 2)]),
            ("priority -1", System(-1), None,
             [("priority",), ("set_priority", 15), ("begin_period",), ("end_period",), ("set_priority", -1)]),
            # Released on every way out.
            ("Ctrl+C inside", System(0), KeyboardInterrupt,
             [("priority",), ("set_priority", 15), ("begin_period",), ("end_period",), ("set_priority", 0)]),
            ("an error inside", System(1), RuntimeError,
             [("priority",), ("set_priority", 15), ("begin_period",), ("end_period",), ("set_priority", 1)]),
            # Not raised: nothing to give back.
            ("no period granted", System(0, period_ok=False), None,
             [("priority",), ("set_priority", 15), ("begin_period",), ("set_priority", 0)]),
            ("priority not to be had", System(0x7FFFFFFF), None, [("priority",), ("begin_period",), ("end_period",)]),
            ("priority refused", System(0, priority_ok=False), None,
             [("priority",), ("set_priority", 15), ("begin_period",), ("end_period",)]),
        )
        for name, system, error, calls in cases:
            with self.subTest(name):
                try:
                    with tarvik._raised(system):
                        system.calls.append(("inside",))
                        if error is not None:
                            raise error()
                except (KeyboardInterrupt, RuntimeError) as e:
                    self.assertIs(type(e), error)
                inside = calls.index(("begin_period",)) + 1
                self.assertEqual(system.calls, calls[:inside] + [("inside",)] + calls[inside:])

    def test_send_code_on_the_port_resets_when_interrupted(self):
        # On the modelled port: a KeyboardInterrupt in the hold leaves the
        # data lines at the reset value.
        library.shim_reset(1, BASE)
        port = tarvik.ParallelPort(BASE)
        real = tarvik._CLOCK.sleep

        def interrupted(seconds):
            raise KeyboardInterrupt()

        tarvik._CLOCK.sleep = interrupted
        try:
            with self.assertRaises(KeyboardInterrupt):
                port.send_code(0x2A, width_us=50000, reset=0x10)
        finally:
            tarvik._CLOCK.sleep = real
        self.assertEqual(port.data, 0x10)

    def test_a_wrong_reset_names_previous_and_a_wrong_type_is_a_type_error(self):
        port = tarvik.ParallelPort(BASE)
        for reset, error in (("last", TypeError), (1.5, TypeError), (True, TypeError), (256, ValueError),
                             (-1, ValueError)):
            with self.subTest(reset=reset):
                with self.assertRaises(error) as caught:
                    port.send_code(1, reset=reset)
                self.assertIn('"previous"', str(caught.exception))

    def test_a_library_without_the_exports_is_refused(self):
        class NotTarvik:
            def __getitem__(self, name):
                if name == "Read_Busy":
                    raise AttributeError("function 'Read_Busy' not found")
                return unittest.mock.MagicMock()

        saved = tarvik._functions
        try:
            with self.assertRaises(tarvik.TarvikError) as caught:
                tarvik.load(library=NotTarvik())
            self.assertIn("Read_Busy", str(caught.exception))
        finally:
            tarvik._functions = saved


# Pins 1..17 at power-on (control register 0x04): the four control lines
# high, the data lines low, and the unconnected inputs floating high.
POWER_ON_PINS = [1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1]

class BusyMachineTest(unittest.TestCase):
    """send_code on the real clock with every core busy, through a stand-in
    library whose calls write as they begin (as the simulated DLL does) and
    then take a random time: 200 codes of 2 ms, each one's width taken from
    the writes' own times, never shorter than asked and always within the
    bounds send_code reports."""

    def setUp(self):
        import subprocess
        self.spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                         for _ in range(os.cpu_count() or 1)]

    def tearDown(self):
        for spinner in self.spinners:  # by the ids they were started with
            spinner.kill()
            spinner.wait()
        tarvik.load(library=library)

    def test_no_code_is_short_and_every_bound_holds(self):
        import random
        import time
        rng = random.Random(20270105)
        writes = []
        data = [0]

        class Export:
            def __init__(self, body):
                self.body = body

            def __call__(self, *args):
                return self.body(*args)

        def write(address, value):
            writes.append(time.perf_counter_ns())  # the write, as the call begins
            data[0] = value
            end = time.perf_counter_ns() + rng.choice((1000, 5000, rng.randrange(0, 60000)))
            while time.perf_counter_ns() < end:
                pass
            return 0

        stand_in = {name: Export(lambda *args: 0) for name in tarvik._EXPORTS}
        stand_in["Write_Port_Bit"] = Export(write)
        stand_in["Read_Port_Bit"] = Export(lambda address: data[0])
        tarvik.load(library=stand_in)
        port = tarvik.ParallelPort(BASE)
        short, outside = [], []
        for n in range(200):
            del writes[:]
            width = port.send_code(1 + n % 200, width_us=2000)
            self.assertEqual(2, len(writes))
            true_us = (writes[1] - writes[0]) / 1000
            if true_us < 2000:
                short.append(true_us)
            if not width.min_us <= true_us <= width.max_us:
                outside.append((width.min_us, true_us, width.max_us))
            self.assertGreaterEqual(width.min_us, 2000)
        self.assertEqual(([], []), (short, outside))


if __name__ == "__main__":
    unittest.main()
