// Stands in for an outside program: appends its whole command line to the file named by the
// environment variable ZARPO_ARGS_OUT, one line per start.
#include <windows.h>

#include <cstdio>

int main() {
    char out[MAX_PATH];
    if (GetEnvironmentVariableA("ZARPO_ARGS_OUT", out, sizeof out) == 0) return 1;
    FILE* f = fopen(out, "ab");
    if (f == nullptr) return 2;
    fprintf(f, "%s\n", GetCommandLineA());
    fclose(f);
    return 0;
}
