// Stand-in until the export dialog is built: it cancels.
#include "cl/export/writers.h"

// A type not listed here, EXPORT_NONE included, counts as having no writer.
bool ExportWriterBuiltCL(int type) {
    switch (type) {
    case EXPORT_FIXED80:
    case EXPORT_FIXED:
    case EXPORT_CSV:
    case EXPORT_DTV:
    case EXPORT_SSS:
    case EXPORT_TSXE:
    case EXPORT_SPSS:
    case EXPORT_SAS:
    case EXPORT_QUANTUM:
    case EXPORT_ZDF:
    case EXPORT_CORVANE:
        return true;
    default:
        return false;
    }
}

// EXPORT_NONE as the requested type is how a cancelled dialog reports itself.
void ExportDialogCL(HWND, EXCOMM* ex) {
    ex->nReqType = EXPORT_NONE;
}
