// Stand-in until the Corvane writer and the export
// dialog are built: the driver refuses their types with one listing line, and the dialog cancels.
#include "cl/export/writers.h"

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
        return true;
    default:
        return false;
    }
}

void ExportDialogCL(HWND, EXCOMM* ex) {
    ex->nReqType = EXPORT_NONE;
}
