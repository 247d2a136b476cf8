/*
 * tarvik.h - direct, line-by-line control of a PC parallel port.
 *
 * tarvik.dll is a 32-bit Windows DLL.  Every export that touches a port
 * first opens the port-access driver's device "\\.\giveio" and closes it
 * again at once; a successful open is what lets the calling process execute
 * port instructions.  The driver is installed separately.
 *
 * Arguments
 *   A port is an I/O port number: only the low 16 bits of the argument are
 *   used.  A value or mask is a register byte: only its low 8 bits are used.
 *   Nothing is validated; any 16-bit port may be read or written.
 *
 * Results and errors
 *   Every export returns a 32-bit int.  -1 means the driver could not be
 *   reached: the export then touched no port and wrote the line
 *   "Couldn't access giveio device" followed by a line feed to the C
 *   runtime's stdout stream (msvcrt.dll), without flushing it.  That is the
 *   only error channel: no other error codes, no last-error value, no
 *   dialogs.  If the host program keeps stdout in text mode (msvcrt's
 *   default) the line feed reaches a file or pipe as CR LF; the host owns
 *   that mode, and the library leaves it alone.
 *   Test_Tarvik probes the driver without writing anything.
 *
 * Threads
 *   The library keeps no state, takes no locks and has no threads.  Any
 *   thread may call any export at any time.  A read-modify-write of a
 *   register (Modify_Port_Bit_On/Off) is NOT atomic: when several threads
 *   update one port, the caller must serialise those updates, or one of
 *   them can be lost.
 *
 * Calling convention
 *   All exports are stdcall (WINAPI) with undecorated names; TARVIK_CALL
 *   spells that convention for C and C++ compilers.
 */
#ifndef TARVIK_H
#define TARVIK_H

#if defined(_WIN32)
#  define TARVIK_CALL __stdcall
#  if defined(TARVIK_BUILDING_LIBRARY)
#    define TARVIK_API
#  else
#    define TARVIK_API __declspec(dllimport)
#  endif
#else
#  define TARVIK_CALL
#  define TARVIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Byte-wide register access (any I/O port) ------------------------- */

/* Writes the low byte of value to port.  0, or -1 without the driver. */
TARVIK_API int TARVIK_CALL Write_Port_Bit(unsigned int port, unsigned int value);
/* Reads one byte from port.  0..255, or -1 without the driver. */
TARVIK_API int TARVIK_CALL Read_Port_Bit(unsigned int port);
/* Reads port, clears the bits of mask's low byte, writes it back.  0, or -1. */
TARVIK_API int TARVIK_CALL Modify_Port_Bit_Off(unsigned int port, unsigned int mask);
/* Reads port, sets the bits of mask's low byte, writes it back.  0, or -1. */
TARVIK_API int TARVIK_CALL Modify_Port_Bit_On(unsigned int port, unsigned int mask);

/* ---- Driver probe and stubs ------------------------------------------- */

/* 0 when the driver's device can be opened, 1 when not; writes nothing. */
TARVIK_API int TARVIK_CALL Test_Tarvik(void);
/* Returns 1 and does nothing else. */
TARVIK_API int TARVIK_CALL LibMain(void);
/* Returns 1 and does nothing else. */
TARVIK_API int TARVIK_CALL _WEP(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVIK_H */
