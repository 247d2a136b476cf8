/* The reference for tarvik.exe's start-up time: an i686 program that does
 * nothing, built with the same toolchain and link options. */
int main(void) { return 0; }
