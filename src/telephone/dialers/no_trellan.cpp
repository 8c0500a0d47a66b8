// Stand-ins for the Trellan link's code list, which this build does not contain: each takes its callers'
// arguments, does nothing and gives the fixed result its callers rely on.
#include "telephone/dialers/trellan.h"

#include <cstring>

// TrellanCodeListBuild, TrellanOfferedCode, TrellanCodeText: without the Trellan link no codes are offered.
int TrellanCodeListBuild() {
    return 0;
}
int TrellanOfferedCode(int) {
    return 0;
}
int TrellanCodeText(int, char* text) {
    strcpy(text, "Unknown");
    return 0;
}
