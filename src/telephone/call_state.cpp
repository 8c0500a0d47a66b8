#include "telephone/call_state.h"

CallFlowState* CallFlowOf(DDS* dds) {
    if (dds == nullptr) {
        static CallFlowState none{};
        return &none;
    }
    SessionPart& part = dds->parts[SESSION_CALLS];
    // A session record used again by another window starts its call flow afresh.
    if (part.state != nullptr && static_cast<CallFlowState*>(part.state)->hwndOwner != dds->hwnd)
        SessionPartFree(dds, SESSION_CALLS);
    if (part.state == nullptr) {
        CallFlowState* flow = new CallFlowState();
        flow->hwndOwner = dds->hwnd;
        part.state = flow;
        part.release = [](void* state) { delete static_cast<CallFlowState*>(state); };
    }
    return static_cast<CallFlowState*>(part.state);
}

void CallFlowForget(DDS* dds) {
    SessionPartFree(dds, SESSION_CALLS);
}

#include <cstdio>
#include <cstring>

#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "common/program.h"

INT_PTR CallFlowDialog(HWND hwnd, DDS* dds, const char* name, DLGPROC proc) {
    HINSTANCE inst = shell.hInstShell != nullptr ? shell.hInstShell : GetModuleHandleA(nullptr);
    ++nModalDepth;
    INT_PTR result = DialogBoxParamA(inst, name, hwnd, proc, (LPARAM)dds);
    --nModalDepth;
    return result;
}

DDS* CallFlowDialogOpen(HWND hdlg, LPARAM lParam, bool serialInTitle) {
    DDS* dds = (DDS*)lParam;
    SetWindowLongPtrA(hdlg, GWLP_USERDATA, (LONG_PTR)dds);
    if (dds != nullptr && serialInTitle) {
        char serial[32];
        snprintf(serial, sizeof serial, "%lld", (long long)dds->key.nSerial);
        SetTitleBracket(hdlg, serial, 1);
    }
    return dds;
}

DDS* CallFlowDialogSession(HWND hdlg) {
    return (DDS*)GetWindowLongPtrA(hdlg, GWLP_USERDATA);
}

int PressEnabledButton(HWND hdlg, int id) {
    HWND button = GetDlgItem(hdlg, id);
    if (button == nullptr || !IsWindowEnabled(button) || !IsWindowVisible(button)) return -1;
    SendMessageA(hdlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    return 0;
}

bool TrellanInUse(DDS* dds) {
    return CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind == 2;
}
