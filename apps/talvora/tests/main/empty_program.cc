// What a program built by the same toolchain loads with no imports of its
// own: the baseline of console_start_dlls.sh.
int main() { return 0; }
