// tarvik.dll's own instructions per call, for callgrind, on an i686 build
// of the DLL's own translation unit (src/tarvik_dll.cpp, its flags): each
// measure_* function calls one export kCalls times.  Run under
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='measure_*'
//            --toggle-collect=CreateFileA --toggle-collect=CloseHandle
// collection is on inside a measure_ function and off again inside the two
// kernel32 functions, so each measure_'s inclusive count, less its
// baseline's (the same loop calling an empty stdcall function with as many
// arguments), plus that function's one instruction, over kCalls, is what
// the export itself executes.  bench/instructions.py does this.
#include "tarvik.h"

extern "C" {
int TARVIK_CALL bench_nothing0();
int TARVIK_CALL bench_nothing1(unsigned int);
int TARVIK_CALL bench_nothing2(unsigned int, unsigned int);
}

#define MEASURE(name, call)                                  \
    extern "C" __attribute__((noinline)) void measure_##name() { \
        for (int i = 0; i < kCalls; ++i) call;               \
    }

namespace {
constexpr int kCalls = 1000;
}

MEASURE(baseline0, bench_nothing0())
MEASURE(baseline1, bench_nothing1(0x378))
MEASURE(baseline2, bench_nothing2(0x378, 0x55))
MEASURE(Read_Port_Bit, Read_Port_Bit(0x378))
MEASURE(Write_Port_Bit, Write_Port_Bit(0x378, 0x55))
MEASURE(Modify_Port_Bit_On, Modify_Port_Bit_On(0x378, 0x01))
MEASURE(Modify_Port_Bit_Off, Modify_Port_Bit_Off(0x378, 0x01))
MEASURE(Read_D0, Read_D0(0x378))
MEASURE(Read_Busy, Read_Busy(0x378))
MEASURE(Read_Strobe, Read_Strobe(0x378))
MEASURE(D0_On, D0_On(0x378))
MEASURE(D7_Off, D7_Off(0x378))
MEASURE(Strobe_On, Strobe_On(0x378))
MEASURE(Select_In_Off, Select_In_Off(0x378))
MEASURE(Test_Tarvik, Test_Tarvik())

int main() {
    measure_baseline0();
    measure_baseline1();
    measure_baseline2();
    measure_Read_Port_Bit();
    measure_Write_Port_Bit();
    measure_Modify_Port_Bit_On();
    measure_Modify_Port_Bit_Off();
    measure_Read_D0();
    measure_Read_Busy();
    measure_Read_Strobe();
    measure_D0_On();
    measure_D7_Off();
    measure_Strobe_On();
    measure_Select_In_Off();
    measure_Test_Tarvik();
    return 0;
}
