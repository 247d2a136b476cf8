// Text between tarvik.exe and Windows: the tool works in UTF-8 and calls
// the wide (UTF-16) functions, so paths in any language work; and Windows
// errors in words.
#ifndef TARVIK_CLI_TEXT_H
#define TARVIK_CLI_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &utf16);

// "error 32, The process cannot access the file because it is being used
// by another process": the code and Windows' own text (FormatMessage),
// or the tool's words where Windows has none.
std::string windows_error_text(std::uint32_t code);
// The text alone: "The process cannot access the file ...".
std::string windows_message(std::uint32_t code);

// fopen with a UTF-8 path, through the wide C runtime function.
FILE *open_file(const std::string &path, const char *mode);

}  // namespace cli

#endif
