#include "telephone/call_state.h"

#include <map>
#include <memory>

namespace {
std::map<const DDS*, std::unique_ptr<CallFlowState>>& States() {
    static std::map<const DDS*, std::unique_ptr<CallFlowState>> states;
    return states;
}
} // namespace

CallFlowState* CallFlowOf(DDS* dds) {
    auto& slot = States()[dds];
    // A session record at the address of a freed one belongs to another window.
    if (slot && slot->hwndOwner != dds->hwnd) slot.reset();
    if (!slot) {
        slot = std::make_unique<CallFlowState>();
        slot->hwndOwner = dds->hwnd;
    }
    return slot.get();
}

void CallFlowForget(DDS* dds) {
    States().erase(dds);
}

#include <cstdio>
#include <cstring>

#include "datawindow/window_state.h"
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

DDS* CallFlowDialogOpen(HWND hdlg, LPARAM lParam) {
    DDS* dds = (DDS*)lParam;
    SetWindowLongPtrA(hdlg, GWLP_USERDATA, (LONG_PTR)dds);
    if (dds != nullptr) {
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
    return DataWindowOf(dds)->bDiallerInUse && projset.nDiallerKind == 2;
}

namespace {
unsigned char* Slot(DDS* dds, int item) {
    if (!ItemPresent(dds, item)) return nullptr;
    const IDS& d = dds->pdsAll[item];
    if (d.nValueOffset < 0 || d.nValueOffset >= dds->nValueSize) return nullptr;
    return dds->lpValues + d.nValueOffset;
}
} // namespace

bool ItemPresent(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

int32_t ItemCode(DDS* dds, int item) {
    unsigned char* s = Slot(dds, item);
    if (s == nullptr) return 0;
    int type = dds->pdsAll[item].nValueType;
    if (type == VALUE_SINGLE || type == VALUE_DATE || type == VALUE_TIME) {
        int32_t v;
        memcpy(&v, s, 4);
        return v == INT32_MIN ? 0 : v;
    }
    if (type == VALUE_INTEGER) {
        int64_t v;
        memcpy(&v, s, 8);
        if (v == INT64_MIN || v > INT32_MAX || v < -INT32_MAX) return 0;
        return (int32_t)v;
    }
    return 0;
}

int64_t ItemInteger(DDS* dds, int item) {
    unsigned char* s = Slot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_INTEGER) return INT64_MIN;
    int64_t v;
    memcpy(&v, s, 8);
    return v;
}

int ItemText(DDS* dds, int item, char* out, int size) {
    out[0] = 0;
    unsigned char* s = Slot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_TEXT) return 0;
    int width = dds->pdsAll[item].nWidth;
    int n = 0;
    while (n < width && n < size - 1 && s[n] != 0) {
        out[n] = (char)s[n];
        ++n;
    }
    out[n] = 0;
    // A text of blanks counts as none.
    int end = n;
    while (end > 0 && out[end - 1] == ' ')
        --end;
    return end == 0 ? 0 : n;
}

void ItemPutText(DDS* dds, int item, const char* text) {
    unsigned char* s = Slot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_TEXT) return;
    int width = dds->pdsAll[item].nWidth;
    memset(s, 0, (size_t)width + 1);
    int n = (int)strlen(text);
    memcpy(s, text, (size_t)(n < width ? n : width));
    dds->pdsAll[item].nState = 3;
}

void ItemPutCode(DDS* dds, int item, int64_t value) {
    unsigned char* s = Slot(dds, item);
    if (s == nullptr) return;
    int type = dds->pdsAll[item].nValueType;
    if (type == VALUE_INTEGER) {
        memcpy(s, &value, 8);
    } else if (type == VALUE_SINGLE || type == VALUE_DATE || type == VALUE_TIME) {
        int32_t v = (int32_t)value;
        memcpy(s, &v, 4);
    } else {
        return;
    }
    dds->pdsAll[item].nState = 3;
}
