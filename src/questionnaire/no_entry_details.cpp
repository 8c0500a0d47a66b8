// Stand-in for the entry details report, which this build does not contain: each takes its callers'
// arguments, does nothing and gives the fixed result its callers rely on.
#include "questionnaire/reports.h"

// ViewEntryDetails: no entry report is written.
void ViewEntryDetails(int, const char*) {}
