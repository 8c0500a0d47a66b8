// A program linked with user32 that does nothing: the floor of a program's start and end that
// cl_rim_bench sets clrun's run over one record against. The call is never made; it keeps user32
// among the libraries the program loads. Given a word, it writes it as one line to its standard
// output (a console, when started without one of its own: the console's start then counts).
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc > 5) MessageBeep(0);
    if (argc > 1) printf("%s\n", argv[1]);
    return 0;
}
