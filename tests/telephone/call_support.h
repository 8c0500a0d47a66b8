// Helpers of the call-flow tests: a session over a small questionnaire with the call entries, and a
// driver that works the modal dialogs a call opens.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../records/records_support.h"
#include "routing/conditions_eval.h"
#include "datawindow/window_state.h"
#include "records/items.h"
#include "records/system_entries.h"
#include "shell/shell.h"
#include "telephone/call_state.h"
#include "telephone/dialers/trellan.h"
#include "telephone_ids.h"
#include "support/session_items.h"

namespace calltest {

inline std::string Fixture(const char* name) {
    return MasterFixtureText((std::string("tests/telephone/fixtures/") + name).c_str());
}

// A file of the telephone demo (examples/telephone), its bytes.
inline std::string DemoBytes(const char* name) {
    std::ifstream in(std::string(ZARPO_SOURCE_DIR) + "/examples/telephone/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The telephone demo's project, data, sample and quota files copied into the folder.
inline void CopyDemo(const ScratchDir& dir) {
    for (const char* name :
         {"Tel.zdf", "Tel.zif", "Tel.asc", "Tel.zsn", "Tel Quota.csv", "Sample.asc", "Sample.zsp"})
        WriteBytes(dir.Path(name), DemoBytes(name));
}

// A session record over calls.zdf: items, values and system-entry rows, no window.
class CallSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadMasterText(dir_, FixtureName(), Fixture(FixtureName())));
        dds = (DDS*)calloc(1, sizeof(DDS));
        dds->hPartialFile = INVALID_HANDLE_VALUE;
        dds->vovev.hSerialFile = dds->vovev.hQuotaFile = INVALID_HANDLE_VALUE;
        BoxHost host;
        int n = LoadSessionItems(dds);
        ASSERT_GE(n, 0);
        ASSERT_EQ(host.Count(), 0u);
        RoutingOf(dds)->nItemsListed = n;
        dds->key.nSerial = 1234;
        dds->vovev.nVovevType = VOVEV_PAPER;
        dds->vovev.nSerialMethod = SERIAL_REMEMBER;
    }
    void TearDown() override {
        CallFlowForget(dds);
        DataWindowForget(dds);
        RoutingForget(dds);
        if (dds->hglbSerialMain) GlobalFree(dds->hglbSerialMain);
        FreeSessionItems(dds);
        free(dds);
        memset(&projset, 0, sizeof projset);
    }
    virtual const char* FixtureName() const { return "calls.zdf"; }
    int Item(const char* name) {
        for (int i = 0; i < dds->nPdsAll; ++i)
            if (lstrcmpiA(dds->pdsAll[i].szName, name) == 0) return i;
        ADD_FAILURE() << "no item " << name;
        return -1;
    }
    // A serial index of the given serials, in order.
    void Index(std::vector<int64_t> serials) {
        dds->hglbSerialMain =
            GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (serials.size() + 1) * sizeof(SerialItem));
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        for (size_t i = 0; i < serials.size(); ++i) {
            rows[i].nSerial = serials[i];
            rows[i].bOnList = 1;
            rows[i].nFileKind = SERIAL_FILE_MAIN;
            if (serials[i] > dds->nHighSerial) dds->nHighSerial = serials[i];
        }
        GlobalUnlock(dds->hglbSerialMain);
        dds->nSerialMain = dds->nSerialMainAlloc = dds->nListCount = (int)serials.size();
    }
    ScratchDir dir_{"calls"};
    DDS* dds = nullptr;
};

// One step: wait for a visible, enabled dialog of this thread whose title begins with the text.
struct DriverStep {
    std::string title;
    std::function<void(HWND)> act;
};

// Works the dialogs of one call from a thread timer, inside their own modal loops.
class DialogDriver {
  public:
    DialogDriver& Then(const std::string& title, std::function<void(HWND)> act) {
        steps_.push_back({title, act});
        return *this;
    }
    // Runs the call with the steps; a dialog left without a step is ended with -99 after 10 s.
    template <typename F> auto Run(F call) {
        current_ = this;
        idle_ = 0;
        UINT_PTR timer = SetTimer(nullptr, 0, 20, Tick);
        auto result = call();
        KillTimer(nullptr, timer);
        current_ = nullptr;
        EXPECT_EQ(next_, steps_.size()) << "dialog steps left undone";
        EXPECT_FALSE(stuck_) << "a dialog was left open: " << stuckTitle_;
        return result;
    }
    // nModalDepth seen by the steps.
    std::vector<int> depths;

  private:
    struct Search {
        std::string prefix;
        HWND found;
    };
    static BOOL CALLBACK MatchTitle(HWND h, LPARAM lp) {
        Search* s = (Search*)lp;
        char title[300] = "";
        GetWindowTextA(h, title, sizeof title);
        if (IsWindowVisible(h) && IsWindowEnabled(h) &&
            strncmp(title, s->prefix.c_str(), s->prefix.size()) == 0) {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK MatchDialog(HWND h, LPARAM lp) {
        char cls[32] = "";
        GetClassNameA(h, cls, sizeof cls);
        if (IsWindowVisible(h) && IsWindowEnabled(h) && strcmp(cls, "#32770") == 0) {
            *(HWND*)lp = h;
            return FALSE;
        }
        return TRUE;
    }
    static HWND Find(const std::string& prefix) {
        Search s{prefix, nullptr};
        EnumThreadWindows(GetCurrentThreadId(), MatchTitle, (LPARAM)&s);
        return s.found;
    }
    static HWND AnyDialog() {
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), MatchDialog, (LPARAM)&found);
        return found;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        DialogDriver* d = current_;
        if (d == nullptr) return;
        if (d->next_ < d->steps_.size()) {
            HWND h = Find(d->steps_[d->next_].title);
            if (h != nullptr) {
                DriverStep step = d->steps_[d->next_++];
                d->idle_ = 0;
                d->depths.push_back(nModalDepth);
                step.act(h); // may open a further dialog whose loop ticks on
                return;
            }
        }
        if (++d->idle_ > 500) {
            HWND h = AnyDialog();
            if (h != nullptr) {
                char title[300] = "";
                GetWindowTextA(h, title, sizeof title);
                d->stuck_ = true;
                d->stuckTitle_ = title;
                EndDialog(h, -99);
            }
            d->idle_ = 0;
        }
    }
    static inline DialogDriver* current_ = nullptr;
    std::vector<DriverStep> steps_;
    size_t next_ = 0;
    int idle_ = 0;
    bool stuck_ = false;
    std::string stuckTitle_;
};

inline void Click(HWND dlg, int id) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

inline std::string Text(HWND dlg, int id = 0) {
    char text[600] = "";
    if (id == 0)
        GetWindowTextA(dlg, text, sizeof text);
    else
        GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

inline bool Enabled(HWND dlg, int id) {
    return IsWindowEnabled(GetDlgItem(dlg, id)) != 0;
}

inline bool Shown(HWND dlg, int id) {
    return IsWindowVisible(GetDlgItem(dlg, id)) != 0;
}

inline void SelectReason(HWND dlg, int position) {
    SendDlgItemMessageA(dlg, IDD_FAILLIST, LB_SETCURSEL, position, 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDD_FAILLIST, LBN_SELCHANGE),
                 (LPARAM)GetDlgItem(dlg, IDD_FAILLIST));
}

// The Trellan link's end of the pipe, held by the test in place of the link program: the pipe is made
// by the link code, this end opened in message mode; closed with the link at the end.
class LinkEnd {
  public:
    bool Open(DDS* dds) {
        TrellanLink& link = TrellanLinkOf();
        snprintf(link.szSuffix, sizeof link.szSuffix, "t%lx", GetTickCount());
        if (TrellanPipeCreate(nullptr, dds) != 0) return false;
        client_ = CreateFileA((std::string("\\\\.\\pipe\\VeltoTrellan") + link.szSuffix).c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        return client_ != INVALID_HANDLE_VALUE && SetNamedPipeHandleState(client_, &mode, nullptr, nullptr);
    }
    // The messages sent so far, one each, with their end byte.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        char bytes[4000];
        DWORD got = 0;
        while (PeekNamedPipe(client_, nullptr, 0, nullptr, &got, nullptr) && got > 0 &&
               ReadFile(client_, bytes, sizeof bytes, &got, nullptr))
            sent.push_back(std::string(bytes, got));
        return sent;
    }
    ~LinkEnd() {
        if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
        TrellanLinkClose();
    }

  private:
    HANDLE client_ = INVALID_HANDLE_VALUE;
};

} // namespace calltest
