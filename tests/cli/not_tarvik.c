/* A 32-bit DLL named tarvik.dll that is not the library: it has one of its
 * exports, Test_Tarvik, and none of the others. */
__declspec(dllexport) int __stdcall Test_Tarvik(void) { return 0; }
