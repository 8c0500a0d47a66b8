// LEAST FORMS of data-window routines whose own module is not in the tree yet. Each module removes its
// routines from here when it lands.
#include <windows.h>
