// Every export of tarvik.dll as a typed function pointer.  Each test level
// fills it in its own way: the host build with the functions themselves,
// the Windows tests with GetProcAddress on the loaded DLL.
#ifndef TARVIK_TEST_EXPORTS_H
#define TARVIK_TEST_EXPORTS_H

#include "tarvik.h"

struct Exports {
#define TARVIK_EXPORT_MEMBER(name) decltype(&::name) name;
    TARVIK_EXPORT_MEMBER(Write_Port_Bit)
    TARVIK_EXPORT_MEMBER(Read_Port_Bit)
    TARVIK_EXPORT_MEMBER(Modify_Port_Bit_Off)
    TARVIK_EXPORT_MEMBER(Modify_Port_Bit_On)
    TARVIK_EXPORT_MEMBER(Test_Tarvik)
    TARVIK_EXPORT_MEMBER(LibMain)
    TARVIK_EXPORT_MEMBER(_WEP)
#undef TARVIK_EXPORT_MEMBER
};

#endif
