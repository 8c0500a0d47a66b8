// Does the loaded questionnaire have a verbatim entry?
#include "questionnaire/verbatim_entry.h"

#include "questionnaire/entry_store.h"

int HasVerbatimEntry(HWND) {
    EDS eds;
    for (int n = 0; EntryGetByNumber(n, &eds) >= 0; n++) {
        bool typed = eds.nKind == KIND_GRID || eds.nKind == KIND_QUESTION || eds.nKind == KIND_VARIABLE;
        if (typed && eds.nSubtype == VTYPE_VERBATIM) return 1;
    }
    return 0;
}
