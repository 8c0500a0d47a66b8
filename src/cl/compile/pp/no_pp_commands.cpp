// Stand-in until the preprocessor language is built.
// PPCommand (run, out count, out text): called on '[' with substitution on; reads up to the matching
// ']', yields no text (count 0), writes the listing line "Preprocessor commands are not in this
// build" and sets the stop flag to 2, so a script that needs its brackets evaluated fails rather than
// compiling without them.
// PPError (run, n, text): writes "PP error n" and the text as message lines and sets the stop flag to 2.
#include <cstdio>

#include "cl/compile/pp/pp.h"
#include "cl/run/cl_messages.h"

void PPCommand(clvars* run, int* count, char* text) {
    *count = 0;
    text[0] = 0;
    CLPPVARS* pp = PPV(run);
    ++pp->nDepth;
    int nesting = 1;
    while (nesting > 0 && PPNextChar(run, 0) == 0 && !pp->bEnd) {
        char c = (char)run->ppPos.nChar;
        if (pp->nEscape != 0) continue;
        if (c == '[') ++nesting;
        if (c == ']') --nesting;
    }
    --pp->nDepth;
    RunListLine(run, LIST_MESSAGE, "Preprocessor commands are not in this build");
    run->nStop = CL_FAILED;
}

void PPError(clvars* run, int n, const char* text) {
    char line[400];
    snprintf(line, sizeof line, "PP error %d %s", n, text != nullptr ? text : "");
    RunListLine(run, LIST_MESSAGE, line);
    run->nStop = CL_FAILED;
}
