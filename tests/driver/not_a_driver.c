/* A native-subsystem i386 image whose entry point fails at once: what
 * `tarvik driver install` accepts as a driver file, and what Windows then
 * refuses to start.  Built with -nostdlib, so it imports nothing. */
long __stdcall DriverEntry(void *driver_object, void *registry_path) {
    (void)driver_object;
    (void)registry_path;
    return (long)0xC0000001L; /* STATUS_UNSUCCESSFUL */
}
