/*
 * Prints three library calls' results and exits 0 only if Test_Tarvik returned 1.
 */
#include <stdio.h>

#include <tarvik.h>

int main(void) {
    const int probe = Test_Tarvik();
    printf("Test_Tarvik %d, LibMain %d, Read_Busy %d\n", probe, LibMain(), Read_Busy(0x378));
    return probe == 1 ? 0 : 1;
}
