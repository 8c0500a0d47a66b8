// A compiler work area of its own for driving the back end's routines on a given text.
#pragma once
#include "cl/compile/backend/variables.h"
#include "cl/compile/label_store.h"
#include "cl/compile/reader.h"
#include "cl_compile_fixture.h"

class Backend : public Compile {
  protected:
    // A work area with the reserved ranges, code going to a temporary unit 50, and the reader on the
    // given text.
    void Begin(const std::string& text) {
        memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
        area_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(rtcomm));
        rt = static_cast<rtcomm*>(GlobalLock(area_));
        lpads->lprtcomm = rt;
        rtstart();
        rt->lpJumps = static_cast<int32_t*>(VirtualAlloc(nullptr, RT_JUMP_RANGE, MEM_RESERVE, PAGE_NOACCESS));
        rt->lpDests = static_cast<int32_t*>(VirtualAlloc(nullptr, RT_DEST_RANGE, MEM_RESERVE, PAGE_NOACCESS));
        rt->lpTables =
            static_cast<TABLEDIRENTRY*>(VirtualAlloc(nullptr, RT_TABLE_RANGE, MEM_RESERVE, PAGE_NOACCESS));
        rt->lpVars = static_cast<VARENTRY*>(VirtualAlloc(nullptr, RT_VAR_RANGE, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_EQ(FLOPEN(lpads, UNIT_ICF, " ", 1, FL_TEMPORARY), 0);
        rt->nCodeStart = 1;
        rt->nCodePos = 1;
        rt->nStageKind = STAGE_DATA;
        WriteFileBytes(lpads->szScriptPath, text);
        ASSERT_EQ(PPInit(run.get()), 0);
        ASSERT_EQ(PPOpenScript(run.get(), 1, lpads->szScriptPath), 0);
    }
    void TearDown() override {
        if (rt != nullptr) {
            RTPOSD(-1, nullptr, nullptr, nullptr);
            flclose(lpads, UNIT_ICF);
            for (void* p : {(void*)rt->lpJumps, (void*)rt->lpDests, (void*)rt->lpTables, (void*)rt->lpVars})
                VirtualFree(p, 0, MEM_RELEASE);
            if (lpads->bXref) flclose(lpads, UNIT_XREF);
            lpads->lprtcomm = nullptr;
            GlobalUnlock(area_);
            GlobalFree(area_);
        }
        Compile::TearDown();
    }
    int16_t CodeWord(int32_t word) {
        int16_t value = 0;
        int32_t next = 0;
        flgetw(lpads, UNIT_ICF, 2 * word - 1, &value, &next);
        return value;
    }
    int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    HGLOBAL area_ = nullptr;
    rtcomm* rt = nullptr;
};

// A DATA stage with 10,000 temporary words in front of the record, the reader on the text.
class Vars : public Backend {
  protected:
    // A DATA stage with 10,000 temporary words in front of the record.
    void Data(const std::string& text) {
        Begin(text);
        rt->nTempWords = 10000;
        rt->nWordsPerRecord = 10001;
        rt->nTempPos = 1;
        rt->nRecordMode = 0;
        for (int i = 1; i <= 12; ++i)
            rt->nOrder[i] = i;
        rt->nCode = 101;
        rtchar(1);
    }
    // Passes the rest of the item and its comma.
    void Next() {
        rt->nError = 0;
        while (rt->cChar != ',' && rt->cChar != 0x1A)
            rtchar(1);
        rtchar(1);
    }
    struct Space {
        int32_t address;
        int bit, width;
    };
    // The code words from word at to the current position.
    std::vector<int16_t> Code(int32_t at) {
        std::vector<int16_t> w;
        for (int32_t i = at; i < rt->nCodePos; ++i)
            w.push_back(CodeWord(i));
        return w;
    }
    // Reads a definition and passes its comma.
    Space Define() {
        int r = rtdefv(1, 0, nullptr);
        EXPECT_GT(r, 0) << "fault " << rt->nError;
        Space s{rt->targ.d.nAddress, rt->targ.d.nFirstBit, rt->targ.d.nWidth};
        Next();
        return s;
    }
};
