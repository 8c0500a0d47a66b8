// Execution phase driver and stage preparation.
#include "cl/execute/execute.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>

#include "cl/execute/data_in.h"
#include "cl/execute/data_out.h"
#include "cl/execute/interp.h"
#include "cl/execute/output.h"
#include "cl/execute/report.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/csv_readers.h"
#include "cl/run/internal_files.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"

namespace {

// Runs the execution phase of a CL run, stage by stage. COMTXI makes the TXCOMM that holds the
// shared state, then repeats prepare, interpret, end of data, summary and free until no stage is
// left or nStop is set. txPrepareStage goes through a fixed table of steps, where later steps use
// the stage header and sizes that earlier ones put into TXCOMM. A step returns 0 to go on, a
// negative value when there is nothing more to execute, and 1 on failure. Failures raise
// nStageLevel to 2, which COMTXI turns into CL_FAILED before it closes the files and frees the
// memory.
enum : int {
    UNIT_ICF = 50,
    UNIT_ILF = 52,
};

void ListKind3(clvars* run, const char* what) {
    char line[200];
    snprintf(line, sizeof line, "%s version %s %s", run->szDialect, lpads->szVersion, what);
    RunListLine(run, LIST_SUMMARY, line);
}

// The value is cut to 32 bits for the listing, so a size of 2 GB or more does not print correctly
// as a signed number; the allocation itself uses the full size.
void Info(clvars* run, const char* label, int64_t value) {
    if (lpads->bInfo) RunListLong(run, LIST_DETAIL, label, (int32_t)value);
}

void Report228(const char* label) {
    ReportErrorCL(nullptr, 228, label, (int)strlen(label));
}

// Gives a zero-filled, locked block, and callers count on the zeros. A request for 0 bytes gets 2,
// so success means a usable pointer. The handle is overwritten, so an earlier block must have been
// freed; after a failure both handle and pointer are null.
template <typename T> bool AllocBlock(HGLOBAL* h, T** p, SIZE_T bytes) {
    *h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes > 0 ? bytes : 2);
    if (*h == nullptr) return false;
    *p = (T*)GlobalLock(*h);
    if (*p == nullptr) {
        GlobalFree(*h);
        *h = nullptr;
        return false;
    }
    return true;
}

// Clears handle and pointer after the free, so a second call on the same pair does nothing;
// FreeStage is called again at close-down and relies on this.
template <typename T> void FreeBlock(HGLOBAL* h, T** p) {
    if (*h != nullptr) {
        GlobalUnlock(*h);
        GlobalFree(*h);
    }
    *h = nullptr;
    *p = nullptr;
}

// Returns TXCOMM to the state the next stage's preparation expects. It also runs after a failed
// preparation, when just some of the blocks exist.
void FreeStage(TXCOMM* tx) {
    // The .IDF is flushed before the stage's buffers are freed.
    if (tx->lpIdfWriter != nullptr || (tx->nStageKind == STAGE_DATA && tx->bWriteIdf)) txFlushIdf();
    FreeBlock(&tx->hRaw, &tx->lpRaw);
    FreeBlock(&tx->hVars, &tx->lpVars);
    FreeBlock(&tx->hArray, &tx->lpArray);
    FreeBlock(&tx->hList, &tx->lpList);
    FreeBlock(&tx->hManip, &tx->lpManip);
    FreeBlock(&tx->hCode, &tx->lpCode);
    tx->bCodeInMemory = false;
    tx->vars.clear();
    tx->index.clear();
    tx->idfPrevious.clear();
    tx->idfPacked.clear();
    tx->markPos.clear();
    tx->markCount.clear();
    for (int l = 1; l <= 4; ++l) {
        tx->letters[l].hold.clear();
        // The counts go back to 0 along with the hold area they describe.
        tx->letters[l].nLineChars = tx->letters[l].nLineBlankTo = 0;
        tx->letters[l].column.clear();
    }
    tx->preserveVar.clear();
    tx->preserveWords.clear();
    tx->preserveSave.clear();
    tx->preserveAt.clear();
    tx->nRawCols = tx->nVarBlockWords = tx->nCodeWords = tx->nListWords = 0;
}

// Raises the level to 2 but never lowers a higher one. The 1 it returns stops txPrepareStage, and
// the level is what makes COMTXI fail the run.
int Fail(TXCOMM* tx) {
    if (tx->nStageLevel < 2) tx->nStageLevel = 2;
    return 1;
}

int CannotProceed(TXCOMM* tx) {
    RunListLine(TxRun(), LIST_MESSAGE, "Cannot proceed, see .LOG or .LST file for compile errors");
    return Fail(tx);
}

// Opens the .ICF or .ILF and attaches it as its work unit; checks the tag's bytes 8 to 15.
int AttachInternal(TXCOMM* tx, clvars* run, int kind, int unit, const char* tag, void* header) {
    // Kinds count from 1 while the run's name and handle arrays count from 0, hence kind - 1 in
    // the lines below.
    if (OpenInternalFileCL(run, kind, 0) != 0) return Fail(tx);
    flattach(lpads, unit, run->szInternal[kind - 1], run->hInternal[kind - 1], FL_ATTACH_READ);
    // Positions in a work unit count from 1, so 1 is the file's first byte. The header goes to the
    // caller's struct, which must hold ICF_HEADER_SIZE bytes.
    if (flgetchars(lpads, unit, 1, header, ICF_HEADER_SIZE, nullptr) != 0 ||
        memcmp((const char*)header + 8, tag + 8, 8) != 0) {
        Report228(run->szInternal[kind - 1]);
        return Fail(tx);
    }
    return 0;
}

// ITF=: copies the table space of another script's .ITF into the new file, then writes the new
// header with that file's size. Nothing is done when the run names no tables file.
int SeedItf(TXCOMM* tx, clvars* run, ITFHEADER* header) {
    char named[261];
    FieldToString(named, lpads->cItfFile, (int)sizeof lpads->cItfFile);
    if (named[0] == '\0') return 0;
    char field[PATH_LENGTH + 1], source[PATH_LENGTH + 1];
    if (BuildKfileName(run->szScriptDir, (int)strlen(run->szScriptDir), named, (int)strlen(named), "itf",
                       field, PATH_LENGTH) != 0) {
        MessageFileCL(nullptr, 136, named, MB_OK);
        return 1;
    }
    FieldToString(source, field, PATH_LENGTH);
    // Shared for reading, so other programs may read the same tables file meanwhile, but none may
    // write to it.
    HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        MessageFileCL(nullptr, 136, source, MB_OK);
        return 1;
    }
    HANDLE out = run->hInternal[KFILE_ITF - 1];
    ITFHEADER seed;
    memset(&seed, 0, sizeof seed);
    DWORD done = 0;
    int rc = 0;
    if (!ReadFile(in, &seed, 512, &done, nullptr) || done != 512 || !ItfMagicGood(&seed)) {
        Report228("ITF= A");
        rc = 1;
    } else {
        // The run takes over the larger of the two minimums: 5 in the seed and 3 in the run give
        // 5; 0 in the seed changes nothing.
        if (seed.nMinShow > run->nMinShow) run->nMinShow = seed.nMinShow;
        if (!(seed.nKind == ITF_KIND || (seed.nKind == ITF_KIND_MINSHOW && seed.nMinShow > 0))) {
            Report228("ITF= B");
            rc = 1;
        }
    }
    if (rc == 0) {
        // The size is kept as two 16-bit halves. High 1 and low 8000 hex give 98304 words, listed
        // as 196608 bytes. The casts to uint16_t keep the low half's top bit from spreading into
        // the high half.
        const uint32_t words = (uint32_t)(uint16_t)seed.nSizeHigh << 16 | (uint16_t)seed.nSizeLow;
        RunListLong(run, LIST_NORMAL, "Bytes already on ITF", (int32_t)(words * 2));
        char block[512];
        int64_t copied = 0;
        // Both files are placed past their headers, as the new file keeps a header of its own and
        // takes over just the table space.
        if (SetFilePointer(in, ITF_HEADER_SIZE, nullptr, FILE_BEGIN) != (DWORD)ITF_HEADER_SIZE ||
            SetFilePointer(out, ITF_HEADER_SIZE, nullptr, FILE_BEGIN) != (DWORD)ITF_HEADER_SIZE) {
            MessageFileCL(nullptr, 141, "ITF IN", MB_OK);
            rc = 1;
        }
        while (rc == 0) {
            if (!ReadFile(in, block, sizeof block, &done, nullptr)) {
                MessageFileCL(nullptr, 141, "ITF IN", MB_OK);
                rc = 1;
                break;
            }
            if (done == 0) break;
            // A short last read is filled up with zeros, because whole 512-byte blocks are written
            // and counted.
            if (done < sizeof block) memset(block + done, 0, sizeof block - done);
            DWORD wrote = 0;
            if (!WriteFile(out, block, sizeof block, &wrote, nullptr) || wrote != sizeof block) {
                MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
                rc = 1;
                break;
            }
            copied += sizeof block;
        }
        // Fill the last page so the file holds whole pages only.
        static const char zeros[512] = {};
        while (rc == 0 && copied % ITF_PAGE_SIZE != 0) {
            DWORD wrote = 0;
            if (!WriteFile(out, zeros, sizeof zeros, &wrote, nullptr) || wrote != sizeof zeros) {
                MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
                rc = 1;
            }
            copied += sizeof zeros;
        }
        if (rc == 0) {
            // Pages count from 0: two pages copied give 1, and an empty table space gives -1. The
            // division is exact because of the fill above.
            tx->cache.nHighest = (int32_t)(copied / ITF_PAGE_SIZE) - 1;
            header->nSizeHigh = (uint16_t)(words >> 16);
            header->nSizeLow = (uint16_t)(words & 0xFFFF);
            // The header with the seed's size is written last, so it does not announce table space
            // before the copy has succeeded. A result of 0 is the new file position, which here
            // means success.
            if (SetFilePointer(out, 0, nullptr, FILE_BEGIN) != 0 ||
                !WriteFile(out, header, 512, &done, nullptr) || done != 512) {
                MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
                rc = 1;
            }
        }
    }
    CloseHandle(in);
    return rc;
}

// Zeroes the cells from the start of the stage's own tables to the end of their 512-byte block.
// Later blocks are left: in a new file they lie past its end.
int ClearOwnBlock(TXCOMM* tx, clvars* run) {
    RunStatusText(run, 2, "Clear tables");
    // A byte position that counts from 1. At 513 the own tables begin on a block border and
    // nothing needs clearing; at 601 the cells before it in the same block belong to earlier
    // tables and must stay.
    const int32_t b = tx->sh.nTableSpaceStart;
    Info(run, "Clear ITF from byte", b);
    if (b < 1 || (b - 1) % 512 == 0) return 0;
    HANDLE h = run->hInternal[KFILE_ITF - 1];
    // For b = 601, (600 / 512) * 512 gives the block at 512 past the header.
    const DWORD at = ITF_HEADER_SIZE + (DWORD)((b - 1) / 512) * 512;
    uint16_t block[256];
    DWORD done = 0;
    if (SetFilePointer(h, (LONG)at, nullptr, FILE_BEGIN) != at ||
        !ReadFile(h, block, sizeof block, &done, nullptr)) {
        MessageFileCL(nullptr, 141, run->szInternal[KFILE_ITF - 1], MB_OK);
        return 1;
    }
    if (done < sizeof block) return 0; // past the end: reads as zeros
    // Cells are 16-bit words: byte 600 is word 300, which is word 44 of its block, so words 44 to
    // 255 are cleared.
    for (int w = ((b - 1) / 2) % 256; w < 256; ++w)
        block[w] = 0;
    // The read moved the file pointer past the block, so it must be set back before writing.
    if (SetFilePointer(h, (LONG)at, nullptr, FILE_BEGIN) != at ||
        !WriteFile(h, block, sizeof block, &done, nullptr) || done != sizeof block) {
        MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
        return 1;
    }
    return 0;
}

// Creates, reopens or checks the .ITF at a stage with tables.
int PrepareItf(TXCOMM* tx, clvars* run, int32_t blocks, bool first) {
    // A reference to the run's slot and not a copy: OpenInternalFileCL fills that slot, and the
    // two lambdas below must see the new handle.
    HANDLE& h = run->hInternal[KFILE_ITF - 1];
    ITFHEADER header;
    DWORD done = 0;
    // Zeroes the header first, so a failed read leaves no values of an earlier one, and demands
    // all 512 bytes.
    auto readHeader = [&]() -> bool {
        memset(&header, 0, sizeof header);
        return SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(h, &header, 512, &done, nullptr) &&
               done == 512;
    };
    auto writeHeader = [&]() -> bool {
        return SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && WriteFile(h, &header, 512, &done, nullptr) &&
               done == 512;
    };
    if (first) {
        RunStatusText(run, 2, "Checking ITF");
        bool made = false;
        if (lpads->bAddTab) {
            if (OpenInternalFileCL(run, KFILE_ITF, 2) != 0) {
                ReportErrorCL(nullptr, 59, ".ITF (ADDTAB)", 13);
                // ADDTAB without a usable old file is turned off for the rest of the run, and the
                // branch for a new file below takes over.
                lpads->bAddTab = 0;
            } else {
                RunListLine(run, LIST_NORMAL, "Tables not zeroed (ADDTAB)");
                if (!readHeader() || !ItfMagicGood(&header)) {
                    Report228(".ITF A");
                    return Fail(tx);
                }
                if (header.nMinShow > run->nMinShow) run->nMinShow = header.nMinShow;
                if (!(header.nKind == ITF_KIND ||
                      (header.nKind == ITF_KIND_MINSHOW && header.nMinShow > 0))) {
                    Report228(".ITF B");
                    return Fail(tx);
                }
                // The old cells are added to in place, so the old file must hold as many tables as
                // the compiled script.
                if (header.nTables != tx->icf.nTables) {
                    Report228(".ITF");
                    return Fail(tx);
                }
                LARGE_INTEGER size{};
                // The size is taken before the zeros are appended, so nHighest counts the old
                // pages alone: header plus three pages gives 2.
                GetFileSizeEx(h, &size);
                IcfVersionText(lpads->szShortVersion, header.cOpened);
                static const char zeros[3584] = {};
                SetFilePointer(h, 0, nullptr, FILE_END);
                if (!writeHeader() || SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
                    !WriteFile(h, zeros, sizeof zeros, &done, nullptr)) {
                    MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
                    return Fail(tx);
                }
                tx->cache.nHighest = (int32_t)((size.QuadPart - ITF_HEADER_SIZE) / ITF_PAGE_SIZE) - 1;
                made = true;
            }
        }
        // Reached without ADDTAB and also when its file could not be opened.
        if (!made) {
            if (OpenInternalFileCL(run, KFILE_ITF, 1) != 0) return Fail(tx);
            memset(&header, 0, sizeof header);
            memcpy(header.cMagic, kItfMagic, 40);
            IcfVersionText(lpads->szShortVersion, header.cCreated);
            IcfVersionText(lpads->szShortVersion, header.cOpened);
            header.nKind = run->nMinShow > 0 ? ITF_KIND_MINSHOW : ITF_KIND;
            header.nTables = tx->icf.nTables;
            header.nMinShow = run->nMinShow;
            // In 16-bit words: 1024 words are 2048 bytes, the 512 of the header plus the 1536
            // zeros written after it.
            header.nSizeLow = 1024;
            static const char zeros[1536] = {};
            if (!writeHeader() || !WriteFile(h, zeros, sizeof zeros, &done, nullptr)) {
                MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
                return Fail(tx);
            }
            // No page is on file yet. It must stand before SeedItf, which raises it when it copies
            // pages in.
            tx->cache.nHighest = -1;
            if (SeedItf(tx, run, &header) != 0) return Fail(tx);
        }
        // Just a new file is cleared, for it may hold seeded cells where this stage's own tables
        // begin. Under ADDTAB the old counts are to be kept.
        if (!made && tx->sh.nTables != tx->sh.nTablesEarlier && ClearOwnBlock(tx, run) != 0) return Fail(tx);
    }
    // Read back from the file in all cases, since a later stage comes here with nothing in the
    // local header.
    if (!readHeader()) {
        MessageFileCL(nullptr, 141, run->szInternal[KFILE_ITF - 1], MB_OK);
        return Fail(tx);
    }
    IcfVersionText(lpads->szShortVersion, header.cOpened);
    // Four blocks of 256 words are added to the table blocks: 300 blocks give 77824 words, stored
    // as high 1 and low 12288. With no blocks it would give the 1024 a new file starts with.
    const uint32_t words = (uint32_t)(blocks + 4) * 256;
    header.nSizeHigh = (uint16_t)(words >> 16);
    header.nSizeLow = (uint16_t)(words & 0xFFFF);
    header.nTables = tx->icf.nTables;
    if (!writeHeader()) {
        MessageFileCL(nullptr, 137, run->szInternal[KFILE_ITF - 1], MB_OK);
        return Fail(tx);
    }
    tx->cache.hFile = h;
    return 0;
}

// Binds the columns of a CSV list of data files with a header row to variables.
int BindListColumns(TXCOMM* tx, clvars* run, int letter) {
    // A negative count marks a CSV list; with a count of 0 or more, without a text or without a
    // heading there is nothing to bind.
    const int16_t count = letter == 1 ? lpads->nDataCountA : lpads->nDataCountB;
    const char* text = letter == 1 ? lpads->lpDataListA : lpads->lpDataListB;
    const int32_t heading = letter == 1 ? lpads->bDataHeadingA : lpads->bDataHeadingB;
    TXLETTER& L = tx->letters[letter];
    L.listVar.clear();
    L.listValue.clear();
    if (count >= 0 || text == nullptr || !heading) return 0;
    int pos = 0, fields = 0;
    // Set by CSVFileLine and freed here with free, on the way out after a wrong type as well as at
    // the end.
    int32_t* starts = nullptr;
    if (CSVFileLine(nullptr, ',', text, &pos, &fields, &starts) < 0 || starts == nullptr) {
        MessageTextCL(nullptr, 102, letter == 1 ? "CSV header line" : "CSV header line (B)", MB_OK);
        return Fail(tx);
    }
    // Variable numbers count from 1, so 0 says that the column sets no variable.
    L.listVar.assign((size_t)fields, 0);
    L.listValue.assign((size_t)fields, INT64_MIN);
    // Column 0 is passed over and stays unbound. The listing counts from 1, so c = 2 is shown as
    // column 3.
    for (int c = 1; c < fields; ++c) {
        int at = starts[c];
        char name[64] = "";
        CSVFileField(nullptr, text, &at, name, sizeof name);
        for (size_t v = 0; v < tx->vars.size(); ++v) {
            // Names match without regard to case, and an empty heading matches nothing. The break
            // below lets the first variable of that name win.
            if (_stricmp(tx->vars[v].cName, name) != 0 || name[0] == 0) continue;
            L.listVar[c] = (int16_t)(v + 1);
            char line[160];
            snprintf(line, sizeof line,
                     letter == 1 ? "CSV file column %d used to set $%s"
                                 : "CSV file (B) column %d used to set $%s",
                     c + 1, tx->vars[v].cName);
            RunListLine(run, LIST_NORMAL, line);
            if (tx->vars[v].nType != VAR_INTEGER) {
                free(starts);
                MessageTextCL(nullptr, 608, tx->vars[v].cName, MB_OK);
                return Fail(tx);
            }
            break;
        }
    }
    free(starts);
    return 0;
}

// Clears the stage's settings, counts and state.
int StageSettings(TXCOMM* tx, clvars*) {
    // Each stage starts from the run's saved formats, so what one stage changed does not reach the
    // next.
    for (int k = 0; k < SETFMT_COUNT; ++k)
        lpads->nSetfmtValue[k] = tx->savedFormats[k];
    lpads->nSetfmtValue[FMT_CIT - 1] = 0;
    lpads->nSetfmtValue[FMT_ZBD - 1] = 0;
    tx->formats.assign(lpads->nSetfmtValue, lpads->nSetfmtValue + SETFMT_COUNT);
    tx->nLinesRead = tx->nBlankLines = tx->nRecords = tx->nAccepted = tx->nRejected = 0;
    tx->nWrites = tx->nBlankPunched = tx->nIdfRecords = tx->nEndsReached = 0;
    tx->nStageErrors = tx->nInputErrors = tx->nFaults = 0;
    // The failure level starts again at 0; COMTXI has already looked at the level of the stage
    // before.
    tx->nStageLevel = 0;
    tx->nRecordBase = 0;
    tx->nPasses = tx->nPass = 0;
    tx->bHasColumnCounts = false;
    // These bits are minus infinity as a 32-bit float. memcpy moves them unchanged, where an
    // assignment would convert the integer's value.
    uint32_t inf = 0xFF800000u;
    memcpy(&tx->fUndefined, &inf, 4);
    tx->dW1 = tx->dW2 = 1.0;
    int32_t zero = 0;
    txLineCount(1, &zero);
    tx->nRuler = 99;
    if (tx->lpLine != nullptr) tx->lpLine[0] = 0;
    tx->nLineLength = 0;
    for (int l = 1; l <= 4; ++l) {
        TXLETTER& L = tx->letters[l];
        L.nState = 0;
        L.bFirst = 1;
        L.bLookAhead = 0;
    }
    // 0 in a slot means that the stage does not use that system variable; StageDataColumns fills
    // in those it finds.
    memset(tx->sysSlot, 0, sizeof tx->sysSlot);
    return 0;
}

// Counts the stage; at the first, opens the report and attaches the .ICF and .ILF.
int StageFiles(TXCOMM* tx, clvars* run) {
    // Stages count from 1, and StageHeader uses the number less one as its index into the header
    // table.
    ++tx->nStage;
    // Report, .ICF and .ILF are opened for the first stage and stay open until COMTXI closes them.
    if (tx->nStage == 1) {
        RunStatusText(run, 2, "Open files");
        if (!lpads->bNoRpt) {
            const char* base = OutputBaseCL(run);
            ReportFileName(nullptr, base, run->bOldNames, tx->szReport);
            if (RunCreateOutput(run, tx->szReport, TEXT_UTF8, FILE_SHARE_READ, &tx->hReport) != 0) {
                MessageFileCL(nullptr, 137, tx->szReport, MB_OK);
                tx->hReport = INVALID_HANDLE_VALUE;
                // A report that cannot be created does not stop the run; it goes on as if no
                // report had been asked for.
                lpads->bNoRpt = 1;
            }
        }
        if (AttachInternal(tx, run, KFILE_ICF, UNIT_ICF, kIcfTag, &tx->icf) != 0) return 1;
        // Tested before any stage header is used: above level 1 the compile errors rule out
        // execution.
        if (tx->icf.nErrorLevel > 1) return CannotProceed(tx);
        // Local, because the header is needed just for the check of its tag; the unit itself stays
        // attached.
        ILFHEADER ilf;
        if (AttachInternal(tx, run, KFILE_ILF, UNIT_ILF, kIlfTag, &ilf) != 0) return 1;
    }
    return 0;
}

// Reads the stage header and takes the stage kind from its name.
int StageHeader(TXCOMM* tx, clvars* run) {
    // The regular end of the stage loop: with 3 stages the fourth call returns -1, which COMTXI
    // does not treat as a failure.
    if (tx->icf.nStages < tx->nStage || tx->nStage > ICF_MAX_STAGES) return -1;
    const int32_t at = tx->icf.nStageHeader[tx->nStage - 1];
    // Positions count from 1, so 0 or less cannot point to a header.
    if (at < 1 || flgetchars(lpads, UNIT_ICF, at, &tx->sh, ICF_STAGE_HEADER_SIZE, nullptr) != 0) {
        Report228(".ICF (stage header)");
        return CannotProceed(tx);
    }
    STAGEHEADER& sh = tx->sh;
    // Nine bytes, so that a name filling all eight still ends in a zero. The comparisons match
    // names padded with zeros, not with blanks.
    char name[9] = "";
    memcpy(name, sh.cName, 8);

    // Stage kind.
    if (strcmp(name, "DATA") == 0)
        tx->nStageKind = STAGE_DATA;
    else if (strcmp(name, "TABLES") == 0)
        tx->nStageKind = STAGE_TABLES;
    else if (strcmp(name, "MANIP") == 0)
        tx->nStageKind = STAGE_MANIP;
    else if (strcmp(name, "PRINT") == 0)
        return -1;
    else if (strcmp(name, "SHEETS") == 0 || strcmp(name, "DECK") == 0) {
        // PRINT, SHEETS and DECK return -1 and so end execution without an error; here the kind is
        // still recorded for later use.
        tx->nStageKind = STAGE_SHEETS;
        return -1;
    } else {
        Report228(".ICF (stage header)");
        return CannotProceed(tx);
    }
    lpads->nStageKind = tx->nStageKind;
    {
        char line[64];
        snprintf(line, sizeof line, "Stage %ld %s", (long)tx->nStage,
                 tx->nStageKind == STAGE_DATA     ? "(data)"
                 : tx->nStageKind == STAGE_TABLES ? "(tables)"
                                                  : "(manip)");
        RunListLine(run, LIST_SUMMARY, line);
    }
    // Reported, but preparation goes on.
    if (tx->nStageKind == STAGE_MANIP && lpads->bAddTab) ReportErrorNumberCL(nullptr, 458);
    return 0;
}

// The hold levels, the hold file and the .IDF of the stage.
int StageHold(TXCOMM* tx, clvars*) {
    const STAGEHEADER& sh = tx->sh;
    tx->nHoldLevels = 0;
    tx->nFlushLevel = TX_NO_FLUSH;
    tx->bWriteIdf = false;
    if (tx->nStageKind == STAGE_DATA) {
        // NOWRITE turns off the .IDF, and with it the hold levels and the hold file below.
        tx->bWriteIdf = !lpads->bNoWrite;
        // With no variable to write, writing is switched off in lpads too, so it stays off for the
        // rest of the run.
        if (tx->bWriteIdf && sh.nIdfVars < 1) {
            ReportErrorNumberCL(nullptr, 457);
            lpads->bNoWrite = 1;
            tx->bWriteIdf = false;
        }
        // A write-back level of 0 or less means that no level flushes.
        tx->nFlushLevel = sh.nWriteBack > 0 ? (int32_t)sh.nWriteBack : (int32_t)TX_NO_FLUSH;
        if (tx->bWriteIdf && tx->nFlushLevel != TX_NO_FLUSH) {
            // At least two levels are kept: a mark of 0 or 1 gives 2, a mark of 3 gives 3.
            tx->nHoldLevels = sh.nWriteMark < 2 ? 2 : sh.nWriteMark;
            char folder[MAX_PATH + 1] = "";
            GetTempPathA(sizeof folder, folder);
            // With 0 as its number, GetTempFileNameA creates the file itself to reserve the name;
            // CreateFileA then opens it again with CREATE_ALWAYS. COMTXI deletes it at close-down.
            if (GetTempFileNameA(folder, "zar", 0, tx->szHold) == 0 ||
                (tx->hHold = CreateFileA(tx->szHold, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_TEMPORARY, nullptr)) == INVALID_HANDLE_VALUE) {
                MessageFileCL(nullptr, 137, tx->szHold, MB_OK);
                return CannotProceed(tx);
            }
            tx->llHoldPos = 0;
            tx->nHeld = 0;
        }
    }

    // The .IDF.
    if (tx->nStageKind == STAGE_DATA && tx->bWriteIdf) {
        // The data stage writes the .IDF and the tables stage reads it; a manip stage needs
        // neither.
        if (txOpenIdfForWriting() != 0) return Fail(tx);
    } else if (tx->nStageKind == STAGE_TABLES) {
        if (txCheckIdfForReading() != 0) return Fail(tx);
    }
    return 0;
}

// The running mode and the variable directory.
int StageVariables(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    // The two flags go by stage kind. Data: one record, no slot return. Tables: the reverse, and
    // with NOLOOP the same as data. Manip: both are set.
    tx->bOneRecord = tx->nStageKind != STAGE_TABLES || lpads->bNoLoop;
    tx->bSlotReturn = (tx->nStageKind == STAGE_TABLES && !lpads->bNoLoop) || tx->nStageKind == STAGE_MANIP;
    if (tx->nStageKind == STAGE_TABLES && lpads->bNoLoop) RunListLine(run, LIST_SUMMARY, "using NOLOOP");

    // Variable directory.
    if (tx->nStageKind == STAGE_TABLES) Info(run, "Entries from IDF", sh.nTakenVars);
    Info(run, "Entries in stage", sh.nVarEntries);
    if (sh.nVarEntries > 0) {
        tx->vars.resize((size_t)sh.nVarEntries);
        // The entries are read straight into the vector, so VARDIRENTRY must keep the size and
        // layout of the file's entries.
        if (flgetchars(lpads, UNIT_ICF, sh.nVarDir, tx->vars.data(), sh.nVarEntries * ICF_VAR_ENTRY_SIZE,
                       nullptr) != 0) {
            Report228(".ICF (variables)");
            return Fail(tx);
        }
    }
    tx->nVarWords = sh.nWordsPerRecord;
    return 0;
}

// Data stage: hold size, CSV list columns, system variables.
int StageDataColumns(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    tx->nRawCols = sh.nRecordLength;
    if (tx->nStageKind == STAGE_DATA) {
        // A card width below 10 counts as not given and becomes 80; StageSkipPattern uses the same
        // rule.
        const int32_t cardCols = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
        // Cards are held one at a time, so a card's width is enough; other records need their full
        // length. The cap of DATA_MAX_COLUMNS applies to both.
        tx->nHoldSize = sh.nRecordMode == RECORD_CARDS ? cardCols : tx->nRawCols;
        if (tx->nHoldSize > DATA_MAX_COLUMNS) tx->nHoldSize = DATA_MAX_COLUMNS;
    }
    if (tx->nStageKind == STAGE_DATA && !tx->vars.empty()) {
        if (BindListColumns(tx, run, 1) != 0 || BindListColumns(tx, run, 2) != 0) return 1;
    }
    for (size_t v = 0; v < tx->vars.size(); ++v) {
        for (int s = 0; s < TX_SYSVARS; ++s) {
            if (_stricmp(tx->vars[v].cName, kSystemVarNames[s]) != 0) continue;
            // A system variable must have a type above 2; otherwise the stage counts an error and
            // fails.
            if (tx->vars[v].nType <= 2) {
                ReportErrorCL(nullptr, 466, tx->vars[v].cName, (int)strlen(tx->vars[v].cName));
                tx->nStageErrors++;
                return Fail(tx);
            }
            // Words touched, rounded up: 16 bits from bit 8 give (8 + 16 + 15) / 16 = 2, as they
            // cross a word border.
            const int32_t words = (tx->vars[v].nFirstBit + tx->vars[v].nWidth + 15) / 16;
            tx->preserveVar.push_back((int32_t)v + 1);
            tx->preserveWords.push_back(words);
            // preserveVar and preserveWords grow together, and the slot is the number of the entry
            // just added, counted from 1.
            tx->sysSlot[s + 1] = (int32_t)tx->preserveVar.size();
            if (lpads->bInfo) {
                char line[80];
                snprintf(line, sizeof line, "Preserve %ld for %s", (long)words, tx->vars[v].cName);
                RunListLine(run, LIST_DETAIL, line);
            }
        }
    }
    return 0;
}

// The table space in the .ITF and its page cache.
int StageTableSpace(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    // Rounds up from an end position that counts from 1: an end at ITF_BLOCK gives 1 block, one
    // byte more gives 2.
    const int32_t blocks = sh.nTables >= 1 ? (sh.nTableSpaceEnd - 1) / ITF_BLOCK + 1 : 0;
    if (blocks > 0 && tx->icf.nTables > 0) {
        // Must be worked out before PrepareItf, which opens the file and so makes the test false.
        const bool first =
            run->hInternal[KFILE_ITF - 1] == INVALID_HANDLE_VALUE || run->hInternal[KFILE_ITF - 1] == nullptr;
        if (first) tx->cache.nHighest = -1;
        if (PrepareItf(tx, run, blocks, first) != 0) return 1;
        if (!tx->cache.bSetUp) {
            // PrepareItf has just found the highest page on file. It is saved over the set-up and
            // put back, so that it stands whatever the set-up leaves in that field.
            const int32_t highest = tx->cache.nHighest;
            if (ItfCacheSetUp(&tx->cache, run, run->hInternal[KFILE_ITF - 1], blocks, lpads->bBig != 0,
                              lpads->bInfo != 0) != 0)
                return Fail(tx);
            tx->cache.nHighest = highest;
        }
        // Set at each stage with tables, because the cache is set up once while the table space
        // may differ from stage to stage.
        tx->cache.nBlocks = blocks;
    }
    return 0;
}

// The memory plan, the data index and the records per pass.
int StageMemory(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    RunStatusText(run, 2, "Set up arrays");
    // Words of one .IDF record, seen from the writing stage or from the reading one.
    const int32_t W = tx->nStageKind == STAGE_DATA ? sh.nIdfWords : sh.nDataWords;
    // Blocks allocated before the failure are left as they are; COMTXI calls FreeStage after a
    // failed preparation as well.
    auto tooBig = [&]() {
        ReportErrorNumberCL(nullptr, 465);
        return Fail(tx);
    };
    if (tx->nStageKind == STAGE_DATA) {
        Info(run, "Bytes allocated to raw data", (int64_t)tx->nRawCols * 2 + 2);
        if (!AllocBlock(&tx->hRaw, &tx->lpRaw, (SIZE_T)tx->nRawCols * 2 + 4)) return tooBig();
    }
    if (tx->nStageKind != STAGE_TABLES) {
        // Four words stand ahead of the variables, so variable word 1 lies at position 5. A tables
        // stage sizes its block further down, once the words of a record are known.
        tx->nVarBlockWords = tx->nVarWords + 4;
        Info(run, "Bytes allocated to variable data", (int64_t)tx->nVarBlockWords * 2);
        if (!AllocBlock(&tx->hVars, &tx->lpVars, (SIZE_T)tx->nVarBlockWords * 2)) return tooBig();
    }
    if (sh.nArrayTempBytes > 0) {
        Info(run, "Bytes allocated to array temp", sh.nArrayTempBytes);
        if (!AllocBlock(&tx->hArray, &tx->lpArray, (SIZE_T)sh.nArrayTempBytes)) return tooBig();
    }
    // Used from 1 up to nVarWords + 1, which takes nVarWords + 2 elements. In a tables stage 0
    // marks a word that no referenced variable uses.
    tx->index.assign((size_t)tx->nVarWords + 2, 0);
    tx->preserveAt.clear();
    Info(run, "Bytes allocated to data index", ((int64_t)tx->nVarWords + 2) * 4);
    if ((tx->nStageKind == STAGE_DATA && tx->bWriteIdf) || tx->nStageKind == STAGE_TABLES) {
        Info(run, "Bytes allocated to idf buffer 1", (int64_t)IdfPackedWords(W) * 2);
        tx->idfPrevious.assign((size_t)IdfPackedWords(W), 0);
        Info(run, "Bytes allocated to idf buffer 2", (int64_t)IdfPackedWords(W) * 2);
        tx->idfPacked.assign((size_t)IdfPackedWords(W), 0);
    }
    if (tx->nStageKind == STAGE_TABLES) Info(run, "Bytes allocated to idf buffer 3", (int64_t)W * 2 + 4);
    if (tx->nHoldLevels > 0) {
        Info(run, "Bytes allocated to write mark 1", (int64_t)tx->nHoldLevels * 4);
        // One element more than there are levels, so a level counted from 1 can serve as the
        // index.
        tx->markPos.assign((size_t)tx->nHoldLevels + 1, 0);
        Info(run, "Bytes allocated to write mark 2", (int64_t)tx->nHoldLevels * 4);
        tx->markCount.assign((size_t)tx->nHoldLevels + 1, 0);
        Info(run, "Bytes allocated to write back buffer", (int64_t)W * 2 + 4);
    }
    if (sh.nDisplaySlots > 0 && !lpads->bNoLsum) {
        tx->nListWords = sh.nDisplaySlots;
        Info(run, "Bytes allocated to count and list", (int64_t)sh.nDisplaySlots * 2);
        if (!AllocBlock(&tx->hList, &tx->lpList, (SIZE_T)sh.nDisplaySlots * 2)) return tooBig();
    }
    Info(run, "Bytes allocated to manip", (int64_t)sh.nWorkArea / 8 * 8 + 8);
    // Rounds to a multiple of 8 above the size: 0 gives 8, 20 gives 24 and 24 gives 32.
    if (!AllocBlock(&tx->hManip, &tx->lpManip, (SIZE_T)sh.nWorkArea / 8 * 8 + 8)) return tooBig();
    if (tx->nStageKind == STAGE_DATA && tx->nHoldSize >= 1) {
        // File A always; B, C and D when the run names them.
        auto given = [](const char* field, size_t size) {
            // A name field counts as given when a character other than a blank comes before its
            // end or the first zero.
            for (size_t i = 0; i < size && field[i] != 0; ++i)
                if (field[i] != ' ') return true;
            return false;
        };
        const bool named[5] = {false, true, lpads->nDataCountB != 0,
                               given(lpads->cDataNameC, sizeof lpads->cDataNameC),
                               given(lpads->cDataNameD, sizeof lpads->cDataNameD)};
        for (int l = 1; l <= 4; ++l) {
            char label[48];
            snprintf(label, sizeof label, "Bytes allocated to data (%c) hold area", 'A' + l - 1);
            // Being named decides just whether the size is listed; the hold areas of all four
            // letters are made either way.
            if (named[l]) Info(run, label, (int64_t)tx->nHoldSize * 2);
            tx->letters[l].hold.assign((size_t)tx->nHoldSize + 2, 0);
            tx->letters[l].nLineChars = tx->letters[l].nLineBlankTo = 0;
        }
    }
    tx->nCodeWords = sh.nCodeEnd > 0 ? sh.nCodeEnd : 0;
    Info(run, "Bytes allocated to code", (int64_t)tx->nCodeWords * 2);
    if (!AllocBlock(&tx->hCode, &tx->lpCode, (SIZE_T)tx->nCodeWords * 2 + 2)) return tooBig();

    if (tx->nStageKind != STAGE_TABLES) {
        // Data and manip stages keep the words in their own order, moved up by the four leading
        // ones: word 1 is at 5, word 2 at 6.
        for (int32_t w = 1; w <= tx->nVarWords + 1; ++w)
            tx->index[w] = w + 4;
        tx->nWordsPerRecord = tx->nVarWords + 4;
    } else {
        if (!tx->vars.empty()) RunStatusText(run, 2, "Variable names");
        // Hands out record positions to the words that referenced variables use, so unused ones
        // take no memory in a pass. Z is the last position given; the first variable word gets 5.
        int32_t Z = 4;
        for (const VARDIRENTRY& v : tx->vars) {
            if (!v.bReferenced || v.nType == VAR_PUNCH || v.nType == VAR_FIELD) continue;
            const int32_t f = v.nAddress;
            // Last word of the variable: address 10 with 32 bits from bit 0 gives 10 + 47 / 16 - 1
            // = 11.
            int32_t l = f + (v.nFirstBit + v.nWidth + 15) / 16 - 1;
            // For this type the bits are counted by nCount and not by the width: 20 of them from
            // bit 0 take two words.
            if (v.nType == VAR_MULTI) l = f + (v.nFirstBit + v.nCount + 15) / 16 - 1;
            if (l > tx->nVarWords) l = tx->nVarWords;
            if (f < 1 || f > tx->nVarWords) continue;
            // A variable that shares its first word with the one just placed finds Z there and
            // takes no new position.
            if (tx->index[f] != Z) tx->index[f] = ++Z;
            for (int32_t w = f + 1; w <= l; ++w)
                if (tx->index[w] == 0) tx->index[w] = ++Z;
            if (lpads->bInfo) {
                char line[96];
                snprintf(line, sizeof line, "%-30s %ld-%ld,%ld", v.cName, (long)f, (long)l, (long)Z);
                RunListLine(run, LIST_DETAIL, line);
            }
        }
        // Records per pass.
        tx->nWordsPerRecord = Z;
        Info(run, "Words per record", Z);
        int32_t perPass = 1;
        if (!lpads->bNoLoop) {
            // A budget in 16-bit words. With 100 words a record, 1024000 gives 10240 records a
            // pass, cut down to nIdfToRead when fewer are to be read.
            const int32_t budget = lpads->bBig ? 4096000 : 1024000;
            // Taking the larger of budget and Z makes the division give at least 1, even for a
            // record longer than the budget.
            perPass = (budget > Z ? budget : Z) / Z;
            if (tx->nIdfToRead > 0 && perPass > tx->nIdfToRead) perPass = tx->nIdfToRead;
            if (perPass < 1) perPass = 1;
        }
        tx->nVarBlockWords = Z * perPass + 1;
        Info(run, "Bytes allocated to data", (int64_t)tx->nVarBlockWords * 2);
        if (!AllocBlock(&tx->hVars, &tx->lpVars, (SIZE_T)tx->nVarBlockWords * 2)) return tooBig();
    }
    // Status line and records per pass.
    RunStatusText(run, 2, "Prepare stage");
    // Worked out from the block for all kinds. A tables block of Z * perPass + 1 words gives
    // perPass again, as the extra word is lost in the division; the other kinds get 1.
    tx->nRecordsPerPass = tx->nWordsPerRecord > 0 ? tx->nVarBlockWords / tx->nWordsPerRecord : 1;
    if (tx->nRecordsPerPass < 1) tx->nRecordsPerPass = 1;
    if (tx->nStageKind == STAGE_TABLES) Info(run, "Records per pass", tx->nRecordsPerPass);
    // The temporary words come first in a record and the words for the .IDF follow. With 10
    // temporary words the first of these is word 11, at position 15.
    tx->nIdfFirstWord = sh.nTempWords + 5;
    tx->nIdfLastWord = tx->nVarWords + 4;
    // The temporary words past every variable are never written: a record clear can stop there.
    tx->nTempUsedWords = -1;
    if (tx->nStageKind == STAGE_DATA && sh.nTempWords > 0) {
        int32_t used = 0;
        for (const VARDIRENTRY& v : tx->vars) {
            if (v.nType == VAR_PUNCH || v.nType == VAR_FIELD || v.nAddress < 1 || v.nAddress > sh.nTempWords)
                continue;
            // Bits the variable covers; a width of 0 counts as one 16-bit word.
            int64_t bits = v.nWidth > 0 ? v.nWidth : 16;
            if (v.nType == VAR_MULTI)
                bits = std::max<int64_t>(v.nCount, 1);
            else if (v.nType != VAR_SINGLE && v.nType != VAR_TEXT)
                bits *= std::max<int16_t>(v.nCount, 1);
            // Keeps the highest word reached: address 3 with 4 elements of 16 bits gives 3 + 79 /
            // 16 - 1 = 6.
            used = (int32_t)std::max<int64_t>(used, v.nAddress + (v.nFirstBit + bits + 15) / 16 - 1);
            // For a type outside the known range the extent cannot be relied on, so the whole
            // temporary area counts as used.
            if (v.nType < VAR_SINGLE || v.nType > VAR_INT64) used = sh.nTempWords;
        }
        tx->nTempUsedWords = std::min(used, sh.nTempWords);
    }
    if (sh.bPreserve) Info(run, "Preserve temporary", 1);
    return 0;
}

// The card layout of a data stage.
int StageCards(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    memset(tx->cardDecl, 0, sizeof tx->cardDecl);
    tx->nCardCols = 0;
    tx->nSerialCount = 0;
    tx->nLinesPerRecord = 1;
    if (tx->nStageKind == STAGE_DATA) {
        // A record of 240 columns on cards of 80 takes 3 lines; in the other modes it stays 1. The
        // test for a positive hold size prevents a division by zero.
        if (sh.nRecordMode == RECORD_CARDS && tx->nHoldSize > 0)
            tx->nLinesPerRecord = tx->nRawCols / tx->nHoldSize;
        tx->nSerialCount = sh.nSerialCount;
        // The count may be negative: its size says how many columns to copy, while nSerialCount
        // above keeps the sign.
        const int n = sh.nSerialCount < 0 ? -sh.nSerialCount : sh.nSerialCount;
        for (int i = 0; i < n && i < ICF_SERIAL_COLUMNS; ++i)
            tx->serialCols[i] = sh.nSerialCol[i];
        // Cut to the number of columns the header can hold, which bounds the copy below.
        tx->nCardCols =
            sh.nCardColCount > ICF_CARD_COLUMNS ? (int32_t)ICF_CARD_COLUMNS : (int32_t)sh.nCardColCount;
        const int16_t* cc = sh.nCardCol;
        for (int i = 0; i < tx->nCardCols; ++i)
            tx->cardCols[i] = cc[i];
        if (tx->nCardCols > 0) {
            Info(run, "Card number location", tx->cardCols[0]);
            Info(run, "Card number columns", tx->nCardCols);
        }
        if (sh.nCardTypes > 0 && sh.nCardTypeCount > 0) {
            std::vector<char> letters((size_t)sh.nCardTypeCount);
            if (flgetchars(lpads, UNIT_ICF, sh.nCardTypes, letters.data(), sh.nCardTypeCount, nullptr) == 0) {
                // Card types count from 1 and the letters from 0. Letters past TX_CARD_TYPES are
                // passed over, as cardDecl has no place for them.
                for (int k = 1; k <= sh.nCardTypeCount && k <= TX_CARD_TYPES; ++k) {
                    const char c = letters[k - 1];
                    // F gives 1, O gives 2, P and T both give 3; another letter gives 0 and is not
                    // listed.
                    const int16_t d = c == 'F' ? 1 : c == 'O' ? 2 : (c == 'P' || c == 'T') ? 3 : 0;
                    tx->cardDecl[k] = d;
                    if (d != 0)
                        Info(run,
                             d == 1   ? "Fixed card type"
                             : d == 2 ? "Optional card type"
                                      : "Temporary card type",
                             k);
                }
            }
        } else {
            // No letters: every card type counts as optional, so any card number is taken and
            // none is missing.
            for (int k = 1; k <= TX_CARD_TYPES; ++k)
                tx->cardDecl[k] = 2;
        }
    }
    return 0;
}

// Loads the stage's code and counts its passes.
int StageCode(TXCOMM* tx, clvars* run) {
    const STAGEHEADER& sh = tx->sh;
    // When the full read fails, a second one asks for one word less, and nCodeWords keeps the
    // smaller count. The decrement runs just after a failure, because && stops at the first
    // success. The buffer was sized for the full count and starts as zeros.
    if (tx->nCodeWords > 0 &&
        flgetwords(lpads, UNIT_ICF, sh.nCodeStart, tx->lpCode, tx->nCodeWords, nullptr) != 0 &&
        flgetwords(lpads, UNIT_ICF, sh.nCodeStart, tx->lpCode, --tx->nCodeWords, nullptr) != 0) {
        Report228(".ICF (code)");
        return Fail(tx);
    }
    tx->bCodeInMemory = true;

    // Passes.
    if (tx->nStageKind == STAGE_TABLES) {
        // Rounds up: 25000 records at 10240 a pass give 24999 / 10240 + 1 = 3. With no records
        // there are no passes.
        tx->nPasses = tx->nIdfToRead > 0 ? (tx->nIdfToRead - 1) / tx->nRecordsPerPass + 1 : 0;
        RunListLong(run, LIST_NORMAL, "Passes needed", tx->nPasses);
        run->nExecWord = tx->nPasses;
    }
    return 0;
}

// The skip pattern of the IC columns.
int StageSkipPattern(TXCOMM* tx, clvars*) {
    // Both are emptied first, so a blank pattern leaves them empty and nothing of an earlier stage
    // remains.
    tx->skipW.clear();
    tx->skipPunch.clear();
    {
        const int32_t cardCols = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
        int n = cardCols < (int)sizeof lpads->cIC ? cardCols : (int)sizeof lpads->cIC;
        // Trailing blanks and zeros are cut, while blanks inside the pattern stay, since the
        // position in it is the column.
        while (n > 0 && (lpads->cIC[n - 1] == ' ' || lpads->cIC[n - 1] == 0))
            --n;
        if (n > 0) {
            std::string pattern(lpads->cIC, (size_t)n);
            // Copies character by character, one element a column, so skipW and skipPunch have the
            // same length and index.
            tx->skipW.assign(pattern.begin(), pattern.end());
            tx->skipPunch.resize((size_t)n);
            TextToPunch(pattern.c_str(), tx->skipPunch.data(), n);
        }
    }
    return 0;
}

} // namespace

int txPrepareStage() {
    using Step = int (*)(TXCOMM*, clvars*);
    // The order is binding: StageFiles attaches the .ICF that StageHeader reads, and StageHeader
    // fills tx->sh for the rest. StageDataColumns sets the sizes StageMemory and StageCards use,
    // and StageMemory makes the code block and the records per pass for StageCode.
    static const Step kSteps[] = {StageSettings,  StageFiles,       StageHeader,     StageHold,
                                  StageVariables, StageDataColumns, StageTableSpace, StageMemory,
                                  StageCards,     StageCode,        StageSkipPattern};
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    for (Step step : kSteps) {
        int rc = step(tx, run);
        // The first result other than 0 ends the preparation and reaches COMTXI unchanged; what
        // earlier steps allocated is left for FreeStage.
        if (rc != 0) return rc;
    }
    return 0;
}

// Returns 0 when the run is still in the state CL_RUNNING at the end, otherwise -1. A run already
// stopped on entry skips the stage loop but still goes through the close-down.
int COMTXI(HWND) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return -1;
    ListKind3(run, "execution phase startup");
    Info(run, "Bytes allocated to common I", (int64_t)sizeof(TXCOMM));
    // The nothrow form gives null when memory is short, so the failure can be reported and marked
    // in the run.
    TXCOMM* tx = new (std::nothrow) TXCOMM();
    if (tx == nullptr) {
        ReportErrorCL(nullptr, 299, "COMTXI", 6);
        run->nStop = CL_FAILED;
        return -1;
    }
    lpads->lptxcomm = tx;
    // The work line serves all stages, so it is freed at close-down and not by FreeStage.
    if (!AllocBlock(&tx->hWork, &tx->lpLine, (SIZE_T)(TX_LINE_MAX + 2) * 2)) {
        ReportErrorCL(nullptr, 299, "COMTXL", 6);
        run->nStop = CL_FAILED;
        delete tx;
        lpads->lptxcomm = nullptr;
        return -1;
    }
    tx->nIdfLayout = IDF_LAYOUT;
    txOutputReset();
    if (lpads->bNoRpt) lpads->bStripRpt = 1;
    for (int l = 1; l <= 4; ++l)
        tx->letters[l].nSerialColumn = 0;

    if (run->nStop == CL_RUNNING) {
        tx->hIdf = INVALID_HANDLE_VALUE;
        tx->nIdfReadAt = tx->nIdfReadLen = 0;
        memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
        // The copy StageSettings goes back to at the start of each stage.
        memcpy(tx->savedFormats, lpads->nSetfmtValue, sizeof tx->savedFormats);
        // Page length and spacing given for the run win; a value below 1 takes the one from the
        // start formats.
        if (lpads->nRptLpp < 1) lpads->nRptLpp = lpads->nSetfmtValue[FMT_LPP - 1];
        if (lpads->nRptSpl < 1) lpads->nRptSpl = lpads->nSetfmtValue[FMT_SPL - 1];
        while (run->nStop == CL_RUNNING) {
            RunStatusText(run, 2, "Prepare stage");
            for (int s = 0; s < TX_SYSVARS; ++s)
                strcpy(tx->sysNames[s], kSystemVarNames[s]);
            const int prepared = txPrepareStage();
            // No stage is left to execute. nStop is untouched, so the run still counts as good,
            // but what was prepared must be freed before leaving the loop.
            if (prepared < 0) {
                FreeStage(tx);
                break;
            }
            // A preparation that returned 1 comes through here: the level stops the three phases
            // below, while freeing and error counting still take place.
            if (tx->nStageLevel > 1) run->nStop = CL_FAILED;
            if (run->nStop == CL_RUNNING) {
                RunStatusText(run, 2, "Start stage");
                txInterpret();
                if (tx->nStageLevel > 1) run->nStop = CL_FAILED;
            }
            if (run->nStop == CL_RUNNING) {
                RunStatusText(run, 2, "List summary");
                // Runs after the interpreter and before txListSummary, and just when the stage has
                // not failed so far.
                txEndOfData();
                if (tx->nStageLevel > 1) run->nStop = CL_FAILED;
            }
            if (run->nStop == CL_RUNNING) {
                RunStatusText(run, 2, "Close stage");
                txListSummary();
                if (tx->nStageLevel > 1) run->nStop = CL_FAILED;
            }
            RunStatusText(run, 2, "Free memory");
            FreeStage(tx);
            // FreeStage leaves the stage's error count alone, so it can still be added here;
            // StageSettings sets it to 0 for the next stage.
            tx->nErrorsSoFar += tx->nStageErrors;
            if (tx->nErrorsSoFar > 0) RunListLong(run, LIST_MESSAGE, "Errors so far", tx->nErrorsSoFar);
            int32_t lines = 0;
            txLineCount(3, &lines);
            if (!lpads->bStripRpt && lines > 0) txPageHeading(3);
            if (tx->nStageLevel > 1) run->nStop = CL_FAILED;
        }
    }

    RunStatusText(run, 1, "Close down tables storage");
    // Before ItfCacheFree, as table pages still waiting in the cache have to reach the file first.
    // The .ITF handle is in use until then.
    TXDIS(ITF_FLUSH, 0);
    ItfCacheFree(&tx->cache);
    RunStatusText(run, 1, "Close down execution");
    // Just a handle this phase owns is closed; a borrowed one is merely forgotten below.
    if (tx->bOwnIdf && tx->hIdf != INVALID_HANDLE_VALUE) CloseHandle(tx->hIdf);
    tx->hIdf = INVALID_HANDLE_VALUE;
    tx->nIdfReadAt = tx->nIdfReadLen = 0;
    for (int unit = 1; unit <= TX_UNITS; ++unit)
        if (tx->units[unit] != nullptr) TX_RawData(nullptr, 11, unit, nullptr, nullptr, 0);
    for (int n = 1; n <= 12; ++n)
        if (tx->hWrite[n] != nullptr && tx->hWrite[n] != INVALID_HANDLE_VALUE) CloseHandle(tx->hWrite[n]);
    // The hold file is of use during the run alone, so it is deleted; it has to be closed first,
    // being opened without sharing.
    if (tx->hHold != INVALID_HANDLE_VALUE) {
        CloseHandle(tx->hHold);
        DeleteFileA(tx->szHold);
    }
    // The report and the list file tell what the run did, also when it failed: each is kept once
    // written whole.
    if (tx->hReport != INVALID_HANDLE_VALUE) {
        RunCloseOutput(run, &tx->hReport);
        RunKeepOutputs(run, tx->szReport);
    }
    if (tx->hListFile != INVALID_HANDLE_VALUE) {
        RunCloseOutput(run, &tx->hListFile);
        RunKeepOutputs(run, tx->szListFile);
    }
    flclose(lpads, UNIT_ICF);
    flclose(lpads, UNIT_ILF);
    // Comes before FreeStage and the delete, so that a flush still under way does not lose the
    // memory it works on.
    txWaitIdfFlush();
    // After a regular stage the blocks are already gone and this finds nothing to free. It must
    // come before the delete, since the handles are kept in TXCOMM.
    FreeStage(tx);
    FreeBlock(&tx->hWork, &tx->lpLine);
    delete tx;
    // Cleared so that no one reaches the deleted object through lpads; the lines below use just
    // the run.
    lpads->lptxcomm = nullptr;
    ListKind3(run, "execution phase completed");
    RunStatusText(run, 1, nullptr);
    RunStatusText(run, 2, nullptr);
    return run->nStop != CL_RUNNING ? -1 : 0;
}
