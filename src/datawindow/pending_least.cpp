// LEAST FORMS of data-window routines whose own module is not in the tree yet. Each module removes its
// routines from here when it lands.
#include <windows.h>

// TrellanCodeListBuild, TrellanOfferedCode, TrellanCodeText: without the Trellan link no codes are offered.
#include <cstring>
#include "telephone/dialers/trellan.h"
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
