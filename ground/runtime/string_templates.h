// Included first in every file of the shipped binaries (cmake/tarvik_build.cmake):
// std::string's members are made in the binaries' own files, as they are
// used, instead of taken from the C++ library's explicit instantiation
// (string-inst.o), which brings every member, with exceptions, whether used
// or not: about 70 KB of each binary.  The library's own switch for this
// (-1: no extern templates for basic_string only) is set after its
// configuration header has set it to 1.
#ifndef TARVIK_RUNTIME_STRING_TEMPLATES_H
#define TARVIK_RUNTIME_STRING_TEMPLATES_H
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
#endif
