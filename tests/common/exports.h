// Every export of tarvik.dll as a typed function pointer.  Each test level
// fills it in its own way: the host build with the functions themselves,
// the Windows tests with GetProcAddress on the loaded DLL.
#ifndef TARVIK_TEST_EXPORTS_H
#define TARVIK_TEST_EXPORTS_H

#include <type_traits>

#include "lines/export_list.h"
#include "tarvik.h"

struct Exports {
#define TARVIK_EXPORT(name, ordinal, args) decltype(&::name) name;
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
};

// The header declares every listed export with the listed arguments.
typedef int(TARVIK_CALL *NoArgument)(void);
typedef int(TARVIK_CALL *OneArgument)(unsigned int);
typedef int(TARVIK_CALL *TwoArguments)(unsigned int, unsigned int);
template <int N>
struct SignatureOf;
template <>
struct SignatureOf<0> { typedef NoArgument type; };
template <>
struct SignatureOf<1> { typedef OneArgument type; };
template <>
struct SignatureOf<2> { typedef TwoArguments type; };
#define TARVIK_EXPORT(name, ordinal, args)                                            \
    static_assert(std::is_same<decltype(&::name), SignatureOf<args>::type>::value, \
                  #name " has the listed signature");
TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT

#endif
