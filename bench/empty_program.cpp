// A program linked with user32 that does nothing: the floor of a program's start and end that
// cl_rim_bench sets clrun's run over one record against. The call is never made; it keeps user32
// among the libraries the program loads.
#include <windows.h>

int main(int argc, char**) {
    if (argc > 5) MessageBeep(0);
    return 0;
}
