// The library's fixed interface, written out by hand: every export with its
// ordinal and argument bytes, and every line with its pin, register, bit
// and inversion.  Nothing here comes from the library's own tables, so a
// wrong table (swapped ordinals, two bits exchanged) fails the tests that
// compare against these, however the docs were regenerated.
#ifndef TARVIK_TEST_ANCHORS_H
#define TARVIK_TEST_ANCHORS_H

namespace anchors {

struct Export {
    const char *name;
    unsigned ordinal;
    unsigned argument_bytes;
};

const Export kExports[48] = {
    {"Write_Port_Bit", 1, 8},       {"Read_Port_Bit", 2, 4},
    {"Modify_Port_Bit_Off", 3, 8},  {"Modify_Port_Bit_On", 4, 8},
    {"Strobe_On", 5, 4},            {"Strobe_Off", 6, 4},          {"Read_Strobe", 7, 4},
    {"D0_On", 8, 4},                {"D0_Off", 9, 4},              {"Read_D0", 10, 4},
    {"D1_On", 11, 4},               {"D1_Off", 12, 4},             {"Read_D1", 13, 4},
    {"D2_On", 14, 4},               {"D2_Off", 15, 4},             {"Read_D2", 16, 4},
    {"D3_On", 17, 4},               {"D3_Off", 18, 4},             {"Read_D3", 19, 4},
    {"D4_On", 20, 4},               {"D4_Off", 21, 4},             {"Read_D4", 22, 4},
    {"D5_On", 23, 4},               {"D5_Off", 24, 4},             {"Read_D5", 25, 4},
    {"D6_On", 26, 4},               {"D6_Off", 27, 4},             {"Read_D6", 28, 4},
    {"D7_On", 29, 4},               {"D7_Off", 30, 4},             {"Read_D7", 31, 4},
    {"Read_Ack", 32, 4},            {"Read_Busy", 33, 4},          {"Read_Pe", 34, 4},
    {"Read_Select", 35, 4},
    {"Autofeed_On", 36, 4},         {"Autofeed_Off", 37, 4},       {"Read_Autofeed", 38, 4},
    {"Read_Error", 39, 4},
    {"Init_On", 40, 4},             {"Init_Off", 41, 4},           {"Read_Init", 42, 4},
    {"Select_In_On", 43, 4},        {"Select_In_Off", 44, 4},      {"Read_Select_In", 45, 4},
    {"Test_Tarvik", 46, 0},         {"LibMain", 47, 0},            {"_WEP", 48, 0},
};

// Register offsets from the base address.
constexpr unsigned kData = 0;
constexpr unsigned kStatus = 1;
constexpr unsigned kControl = 2;

struct Line {
    const char *name;
    int pin;           // on the 25-pin connector
    bool output;       // has _On and _Off exports
    unsigned offset;   // register: kData, kStatus or kControl
    unsigned bit;      // 0..7 within it
    bool inverted;     // register bit 1 = pin electrically low
};

const Line kLines[17] = {
    {"Strobe", 1, true, kControl, 0, true},
    {"D0", 2, true, kData, 0, false},
    {"D1", 3, true, kData, 1, false},
    {"D2", 4, true, kData, 2, false},
    {"D3", 5, true, kData, 3, false},
    {"D4", 6, true, kData, 4, false},
    {"D5", 7, true, kData, 5, false},
    {"D6", 8, true, kData, 6, false},
    {"D7", 9, true, kData, 7, false},
    {"Ack", 10, false, kStatus, 6, false},
    {"Busy", 11, false, kStatus, 7, true},
    {"Pe", 12, false, kStatus, 5, false},
    {"Select", 13, false, kStatus, 4, false},
    {"Autofeed", 14, true, kControl, 1, true},
    {"Error", 15, false, kStatus, 3, false},
    {"Init", 16, true, kControl, 2, false},
    {"Select_In", 17, true, kControl, 3, true},
};

}  // namespace anchors

#endif
