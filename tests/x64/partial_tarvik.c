/* A tarvik.dll that lacks Write_Port_Bit, as an old or damaged copy may:
 * its probe says the driver is there and its read answers 0x42, so an
 * entry point that bound what it found would report an open driver, read
 * 0x42, and jump to nothing at its first write. */
__declspec(dllexport) int __stdcall Test_Tarvik(void) { return 0; }
__declspec(dllexport) int __stdcall Read_Port_Bit(unsigned port) {
    (void)port;
    return 0x42;
}
