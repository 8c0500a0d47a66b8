// Conditional, definition and assignment statements (codes 101 to 112).
#include <cstring>

#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"

namespace {

const int FMT_WVT = 205;

int Pending(int n) {
    RT()->nError = (int16_t)n;
    return n;
}

// DEFINE and ORDEFINE. Returns false when the rest of the statement was passed over.
bool Define(rtcomm* rt, bool orDefine) {
    int kinds[3];
    int type = rtdefv(1, 1, kinds);
    if (rt->nError != 0 || type < 0) return true;
    if (rt->nStageKind == STAGE_TABLES && FMT(FMT_WVT)) rterror(248);
    VARENTRY& t = rt->targ;
    if (orDefine && rt->bTargExists && t.d.nType != VAR_MULTI && t.d.nType != VAR_PUNCH) {
        Pending(4);
        return true;
    }
    if (rt->cChar == ',' && !rt->bTargExists) {
        // A declaration: the size came in parentheses (rtdefv allotted it).
        if (t.nNumber <= 0) {
            if (t.d.nType == VAR_TEXT)
                Pending(81);
            else
                Pending(6);
        }
        return true;
    }
    if (t.d.nType == VAR_TEXT && rt->cChar == '(') {
        rt->opnd = t;
        if (rtsubs() != 0) return true;
    }
    if (rt->cChar != '=') {
        Pending(182);
        return true;
    }
    rtpassover(false);
    return false;
}

} // namespace

void rtlogic() {
    rtcomm* rt = RT();
    for (;;) {
        int16_t code = rt->nCode;
        bool passed = false;
        switch (code) {
        case 101:
            passed = !Define(rt, false);
            break;
        case 107:
            passed = !Define(rt, true);
            break;
        default:
            if (code < 101 || code > 112) {
                Pending(43);
            } else {
                rtpassover(true);
                return;
            }
        }
        if (passed) {
            rtlistline("Statement not compiled in this build: definition of a variable from a value");
        }
        if (rt->nError == 0) {
            if (rt->cChar != ',')
                Pending(44);
            else
                rtchar(1);
        }
        rtstmt();
        if (RtStopped() || rt->nCode < 101 || rt->nCode > 199) return;
    }
}
