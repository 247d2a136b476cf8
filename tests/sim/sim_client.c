/* A user's program against tarvik.dll, for the simulated-port tests: it
 * links the import library and runs with bin/sim/tarvik.dll beside it.
 *   sim_client d0-high           D0_On(0x378)
 *   sim_client busy              prints Read_Busy(0x378)
 *   sim_client probe             prints Test_Tarvik() and Read_D0(0x378)
 *   sim_client toggle N MS       D0 on and off N times, MS ms at each level
 *   sim_client hammer N V...     N rounds of Write_Port_Bit(0x378, V) for each V
 *   sim_client own-bit N MASK    once the data register's bit 6 is set (the start, for all
 *                                at once), N rounds of Modify_Port_Bit_On then _Off of MASK,
 *                                each checked by a read; prints the updates found lost
 *                                (another process's write undid them)
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "tarvik.h"

int main(int argc, char **argv) {
    const unsigned base = 0x378;
    if (argc >= 2 && strcmp(argv[1], "d0-high") == 0) {
        printf("D0_On %d\n", D0_On(base));
    } else if (argc >= 2 && strcmp(argv[1], "busy") == 0) {
        printf("Read_Busy %d\n", Read_Busy(base));
    } else if (argc >= 2 && strcmp(argv[1], "probe") == 0) {
        int probe = Test_Tarvik();
        int d0 = Read_D0(base);
        fflush(stdout);
        printf("Test_Tarvik %d Read_D0 %d\n", probe, d0);
    } else if (argc >= 4 && strcmp(argv[1], "toggle") == 0) {
        int n = atoi(argv[2]), ms = atoi(argv[3]), i;
        for (i = 0; i < n; ++i) {
            if (D0_On(base) != 0) return 1;
            Sleep((DWORD)ms);
            if (D0_Off(base) != 0) return 1;
            Sleep((DWORD)ms);
        }
        printf("toggled %d\n", n);
    } else if (argc >= 3 && strcmp(argv[1], "calls") == 0) {
        /* N reads, whatever each answers: without the driver, N failure lines. */
        int n = atoi(argv[2]), i;
        for (i = 0; i < n; ++i) Read_Port_Bit(base);
        printf("called %d\n", n);
    } else if (argc >= 4 && strcmp(argv[1], "hammer") == 0) {
        int rounds = atoi(argv[2]), r, i;
        for (r = 0; rounds == 0 || r < rounds; ++r) {
            for (i = 3; i < argc; ++i) {
                if (Write_Port_Bit(base, (unsigned)strtoul(argv[i], NULL, 0)) != 0) return 1;
            }
        }
        printf("hammered %d\n", rounds);
    } else if (argc >= 4 && strcmp(argv[1], "own-bit") == 0) {
        int rounds = atoi(argv[2]), r, lost = 0;
        unsigned mask = (unsigned)strtoul(argv[3], NULL, 0);
        for (r = 0; (Read_Port_Bit(base) & 0x40) == 0; ++r) {
            if (r > 60000) return 3;
            Sleep(1);
        }
        for (r = 0; r < rounds; ++r) {
            if (Modify_Port_Bit_On(base, mask) != 0) return 1;
            if ((Read_Port_Bit(base) & (int)mask) == 0) ++lost;
            if (Modify_Port_Bit_Off(base, mask) != 0) return 1;
            if ((Read_Port_Bit(base) & (int)mask) != 0) ++lost;
        }
        printf("lost %d of %d\n", lost, 2 * rounds);
    } else {
        fprintf(stderr, "sim_client: unknown command\n");
        return 2;
    }
    return 0;
}
