/* A tarvik.dll that is not the library: it has the three exports the
 * entry points use, but no version resource of tarvik's.  Its probe says a
 * driver is there and its read answers 0x42, so an entry point that drove
 * it would report an open driver and read 0x42. */
__declspec(dllexport) int __stdcall Test_Tarvik(void) { return 0; }
__declspec(dllexport) int __stdcall Read_Port_Bit(unsigned port) {
    (void)port;
    return 0x42;
}
__declspec(dllexport) int __stdcall Write_Port_Bit(unsigned port, unsigned value) {
    (void)port;
    (void)value;
    return 0;
}
