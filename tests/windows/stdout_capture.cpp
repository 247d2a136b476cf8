// Stdout at the Windows levels: captured by pointing descriptor 1 of
// msvcrt (the C runtime that the DLL and the test program share) at a file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "rig.h"
#include "windows_rig.h"

namespace {

struct Capture {
    bool active = false;
    int file = -1;
    int saved = -1;
    char path[MAX_PATH] = {0};
} g_capture;

}  // namespace

namespace rig {

void begin_stdout(tarvik::sim::Machine &) {
    // Text already buffered must go to the old stdout, not into the capture.
    std::fflush(stdout);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "tvk", 0, g_capture.path);
    g_capture.file = _open(g_capture.path, _O_RDWR | _O_BINARY | _O_TRUNC, _S_IREAD | _S_IWRITE);
    g_capture.saved = _dup(1);
    _dup2(g_capture.file, 1);
    // Binary mode keeps a newline as one byte, so tests can count exact bytes.
    _setmode(1, _O_BINARY);
    g_capture.active = true;
}

std::string end_stdout(tarvik::sim::Machine &) {
    if (!g_capture.active) return std::string();
    // Pushes out what the stream still holds while descriptor 1 points at the file; after the
    // restore it would land on the real stdout.
    std::fflush(stdout);
    std::string text;
    // The duplicated descriptor shares its file position, which the writes left at the end.
    _lseek(g_capture.file, 0, SEEK_SET);
    char buffer[512];
    int n;
    while ((n = _read(g_capture.file, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    _dup2(g_capture.saved, 1);
    _close(g_capture.saved);
    _close(g_capture.file);
    // Windows refuses to delete a file opened this way while a handle remains, so this follows the
    // restore and both closes.
    DeleteFileA(g_capture.path);
    g_capture.active = false;
    return text;
}

std::size_t stdout_bytes_in_file() {
    return g_capture.active ? static_cast<std::size_t>(_filelength(g_capture.file)) : 0;
}

void set_stdout_text_mode(bool text) { _setmode(1, text ? _O_TEXT : _O_BINARY); }

}  // namespace rig
