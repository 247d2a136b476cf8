"""tarvik.py against the library's logic on the host.

The shared object built beside this test holds the library's code with the
simulated platform; it stands in for ctypes.WinDLL("tarvik.dll").
Usage: python3 test_tarvik_py.py SHIM_LIBRARY BINDINGS_FOLDER
"""

import ctypes
import importlib.util
import sys
import unittest

SHIM = sys.argv.pop(1)
module_spec = importlib.util.spec_from_file_location("tarvik", sys.argv.pop(1) + "/tarvik.py")
tarvik = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(tarvik)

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


if __name__ == "__main__":
    unittest.main()
