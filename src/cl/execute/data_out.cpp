// Records out of a DATA stage (the .IDF, the WRITEBACK hold file, WRITE files), the reading of
// the .IDF in TABLES passes, and the end-of-data summary.
#include "cl/execute/data_out.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cl/execute/data_in.h"
#include "cl/execute/pass_threads.h"
#include "cl/execute/report.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"
#include "common/text_files.h"

// Records are a few words: their copies and fills stay loops here, as the runtime's memcpy and
// memset cost more than the words.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

// Writes the bytes whole: a write cut short is taken up again, so that a failure leaves the system's
// reason (a full disk) as the last error.
bool WriteAt(HANDLE h, int64_t offset, const void* data, DWORD bytes) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
    for (DWORD done = 0; bytes > 0; data = (const char*)data + done, bytes -= done) {
        if (!WriteFile(h, data, bytes, &done, nullptr)) return false;
        if (done == 0) return SetLastError(ERROR_WRITE_FAULT), false;
    }
    return true;
}

bool ReadAt(HANDLE h, int64_t offset, void* data, DWORD bytes) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD done = 0;
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ReadFile(h, data, bytes, &done, nullptr) &&
           done == bytes;
}

// The .IDF's read-ahead buffer: room for a pass's packed records most of the time, so that they
// can be unpacked by shares side by side.
constexpr size_t kReadAheadWords = 1 << 20;

// The next bytes of the .IDF being read, through a read-ahead buffer (emptied whenever hIdf is set).
bool ReadNext(TXCOMM* tx, void* data, DWORD bytes) {
    char* out = (char*)data;
    if (bytes <= tx->nIdfReadLen - tx->nIdfReadAt) {
        const char* from = (const char*)tx->idfReadBuf.data() + tx->nIdfReadAt;
        for (DWORD i = 0; i < bytes; ++i)
            out[i] = from[i];
        tx->nIdfReadAt += bytes;
        return true;
    }
    while (bytes > 0) {
        if (tx->nIdfReadAt == tx->nIdfReadLen) {
            if (tx->idfReadBuf.empty()) tx->idfReadBuf.resize(kReadAheadWords);
            DWORD got = 0;
            if (!ReadFile(tx->hIdf, tx->idfReadBuf.data(), (DWORD)tx->idfReadBuf.size() * 2, &got, nullptr) ||
                got == 0)
                return false;
            tx->nIdfReadAt = 0;
            tx->nIdfReadLen = got;
        }
        const size_t take = std::min<size_t>(bytes, tx->nIdfReadLen - tx->nIdfReadAt);
        memcpy(out, (const char*)tx->idfReadBuf.data() + tx->nIdfReadAt, take);
        tx->nIdfReadAt += take;
        out += take;
        bytes -= (DWORD)take;
    }
    return true;
}

// The next n words of the .IDF being read: in the read-ahead buffer itself when they lie there
// whole, else copied into to; nullptr when the file ends first.
// The read-ahead buffer topped up once less than half of it is left to take: the bytes left moved to
// its start and the file read after them.
void TopUp(TXCOMM* tx) {
    const size_t left = tx->nIdfReadLen - tx->nIdfReadAt;
    if (left >= kReadAheadWords) return;
    if (tx->idfReadBuf.empty()) tx->idfReadBuf.resize(kReadAheadWords);
    char* buf = (char*)tx->idfReadBuf.data();
    memmove(buf, buf + tx->nIdfReadAt, left);
    tx->nIdfReadAt = 0;
    tx->nIdfReadLen = left;
    DWORD got = 0;
    if (ReadFile(tx->hIdf, buf + left, (DWORD)(tx->idfReadBuf.size() * 2 - left), &got, nullptr))
        tx->nIdfReadLen += got;
}

const int16_t* NextWords(TXCOMM* tx, int16_t* to, int32_t n) {
    const size_t bytes = (size_t)n * 2;
    if (tx->nIdfReadAt % 2 == 0 && bytes <= tx->nIdfReadLen - tx->nIdfReadAt) {
        const int16_t* at = tx->idfReadBuf.data() + tx->nIdfReadAt / 2;
        tx->nIdfReadAt += bytes;
        return at;
    }
    return ReadNext(tx, to, (DWORD)bytes) ? to : nullptr;
}

void SetIdf(TXCOMM* tx, HANDLE h) {
    tx->hIdf = h;
    tx->nIdfReadAt = tx->nIdfReadLen = 0;
}

void Report228(const char* label) {
    ReportErrorCL(nullptr, 228, label, (int)strlen(label));
}

bool ModeHI() {
    return lpads->nCLMode == 'H' || lpads->nCLMode == 'I';
}

// The .IDF of a listed script: beside the script first, then in its kfile folder.
std::string ListedIdfName(clvars* run, const char* script) {
    char field[PATH_LENGTH + 1], text[PATH_LENGTH + 1];
    const int dirLength = (int)strlen(run->szScriptDir), length = (int)strlen(script);
    if (BuildFileName(run->szScriptDir, dirLength, script, length, "idf", field, PATH_LENGTH) == 0) {
        FieldToString(text, field, PATH_LENGTH);
        if (GetFileAttributesA(text) != INVALID_FILE_ATTRIBUTES) return text;
    }
    if (BuildKfileName(run->szScriptDir, dirLength, script, length, "idf", field, PATH_LENGTH) != 0)
        return script;
    FieldToString(text, field, PATH_LENGTH);
    return text;
}

// Opens a listed .IDF and reads its header (zeros when short); message 136 when it cannot be opened.
HANDLE OpenListedIdf(const std::string& name, IDFHEADER* header) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        MessageFileCL(nullptr, 136, name.c_str(), MB_OK);
        return h;
    }
    if (!ReadAt(h, 0, header, sizeof *header)) memset(header, 0, sizeof *header);
    return h;
}

void CloseReadIdf(TXCOMM* tx) {
    if (tx->bOwnIdf && tx->hIdf != INVALID_HANDLE_VALUE) CloseHandle(tx->hIdf);
    SetIdf(tx, INVALID_HANDLE_VALUE);
    tx->bOwnIdf = false;
}

// Moves to the next file of the list; false after a message.
bool OpenNextListedIdf(TXCOMM* tx) {
    CloseReadIdf(tx);
    const std::string& name = tx->idfList[(size_t)tx->nIdfFile++];
    IDFHEADER header;
    HANDLE h = OpenListedIdf(name, &header);
    if (h == INVALID_HANDLE_VALUE) return false;
    SetIdf(tx, h);
    tx->bOwnIdf = true;
    if (header.nLayout != tx->nIdfLayout) {
        if (!ModeHI()) {
            MessageFileCL(nullptr, 160, name.c_str(), MB_OK);
            return false;
        }
        tx->nIdfLayout = header.nLayout;
    }
    tx->nIdfFileRecords = header.nLayout <= 1 ? SwapLongWords(header.nRecords) : header.nRecords;
    tx->nIdfFileRead = 0;
    return SetFilePointer(h, IDF_HEADER_SIZE, nullptr, FILE_BEGIN) == (DWORD)IDF_HEADER_SIZE;
}

int32_t IdfWords(TXCOMM* tx) {
    return tx->nIdfLastWord - tx->nIdfFirstWord + 1;
}

// Records gathered a batch at a time: the thread packs the batches handed to it and writes them, in
// turn, while the next one is gathered. Two may wait for it, so that a thread late to wake or a
// slow write does not hold the gathering up.
constexpr size_t kIdfBatchWords = 1 << 18;
constexpr int kIdfBatches = 3;

} // namespace

struct TXIDFWRITER {
    HANDLE hThread = nullptr;
    // The thread waits for a batch or the end, the gatherer for room to hand one over: on a
    // condition variable, which wakes a thread without a call to Wine's server.
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    int32_t nWords = 0;                      // words a record
    int32_t nCap = 0;                        // records a batch
    std::vector<int16_t> batch[kIdfBatches]; // the batch gathered, then those handed, in turn
    int32_t nRecords[kIdfBatches] = {};
    int nFill = 0;        // the batch gathered
    int nNext = 0;        // the thread's next batch
    int nHanded = 0;      // (lock) batches handed and not yet written
    bool bQuit = false;   // (lock)
    bool bFailed = false; // a write failed
    DWORD nError = 0;     // the system's reason, from the thread that wrote
    int64_t llWords = 0;  // words of the file once the handed records are written
    std::vector<int16_t> previous, packed;
};

namespace {

// Packs batch b's records against the record before each and writes them. The writer's fields are
// read once: the gathering thread writes its record count beside them with every record.
bool PackAndWrite(TXIDFWRITER* w, int b) {
    const int32_t W = w->nWords, records = w->nRecords[b];
    const int16_t* batch = w->batch[b].data();
    int16_t* previous = w->previous.data();
    int16_t* packed = w->packed.data();
    size_t n = 0;
    for (int32_t r = 0; r < records; ++r) {
        n += (size_t)IdfPackRecord(batch + (size_t)r * W, W, previous, packed + n);
        if (n >= kIdfBatchWords || r + 1 == records) {
            if (!WriteAt(w->hFile, w->llWords * 2, packed, (DWORD)(n * 2))) {
                w->nError = GetLastError();
                return false;
            }
            w->llWords += (int64_t)n;
            n = 0;
        }
    }
    return true;
}

DWORD WINAPI IdfWriterThread(void* arg) {
    TXIDFWRITER* w = static_cast<TXIDFWRITER*>(arg);
    for (;;) {
        AcquireSRWLockExclusive(&w->lock);
        while (w->nHanded == 0 && !w->bQuit)
            SleepConditionVariableSRW(&w->changed, &w->lock, INFINITE, 0);
        const bool quit = w->nHanded == 0;
        ReleaseSRWLockExclusive(&w->lock);
        if (quit) return 0;
        if (!w->bFailed && !PackAndWrite(w, w->nNext)) w->bFailed = true;
        w->nNext = (w->nNext + 1) % kIdfBatches;
        AcquireSRWLockExclusive(&w->lock);
        --w->nHanded;
        ReleaseSRWLockExclusive(&w->lock);
        WakeConditionVariable(&w->changed);
    }
}

// The stage's writer, its thread started (without one, each batch is packed and written when handed).
TXIDFWRITER* NewWriter(TXCOMM* tx) {
    TXIDFWRITER* w = new (std::nothrow) TXIDFWRITER();
    if (w == nullptr) return nullptr;
    const int32_t W = IdfWords(tx);
    w->hFile = tx->hIdf;
    w->nWords = W;
    w->nCap = std::max<int32_t>(1, (int32_t)(kIdfBatchWords / (size_t)std::max(W, 1)));
    w->llWords = tx->llIdfTotalWords;
    try {
        for (std::vector<int16_t>& b : w->batch)
            b.resize((size_t)w->nCap * W);
        w->previous.assign((size_t)W, 0);
        w->packed.resize(kIdfBatchWords + (size_t)IdfPackedWords(W));
    } catch (...) {
        delete w;
        return nullptr;
    }
    w->hThread = CreateThread(nullptr, 0, IdfWriterThread, w, 0, nullptr);
    tx->lpIdfWriter = w;
    return w;
}

// Waits until at most `most` batches are with the thread: false when a write failed.
bool WaitWriter(TXIDFWRITER* w, int most = 0) {
    AcquireSRWLockExclusive(&w->lock);
    while (w->nHanded > most)
        SleepConditionVariableSRW(&w->changed, &w->lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&w->lock);
    return !w->bFailed;
}

// Hands the gathered batch over (once a batch is free to gather the next): false when a write failed.
bool HandOver(TXIDFWRITER* w) {
    if (!WaitWriter(w, kIdfBatches - 2)) return false;
    const int b = w->nFill;
    if (w->nRecords[b] == 0) return true;
    w->nFill = (b + 1) % kIdfBatches;
    w->nRecords[w->nFill] = 0;
    if (w->hThread == nullptr) return PackAndWrite(w, b) || (w->bFailed = true, false);
    AcquireSRWLockExclusive(&w->lock);
    ++w->nHanded;
    ReleaseSRWLockExclusive(&w->lock);
    WakeConditionVariable(&w->changed);
    return true;
}

// Ends the writer (its handed batches written first): false when a write failed, the file's words
// written taken either way.
bool EndWriter(TXCOMM* tx) {
    TXIDFWRITER* w = tx->lpIdfWriter;
    const bool ok = WaitWriter(w);
    if (w->hThread != nullptr) {
        AcquireSRWLockExclusive(&w->lock);
        w->bQuit = true;
        ReleaseSRWLockExclusive(&w->lock);
        WakeConditionVariable(&w->changed);
        WaitForSingleObject(w->hThread, INFINITE);
        CloseHandle(w->hThread);
    }
    tx->llIdfTotalWords = w->llWords;
    const DWORD error = w->nError;
    delete w;
    tx->lpIdfWriter = nullptr;
    // the reason for the message that follows, which the writing thread met
    if (!ok) SetLastError(error);
    return ok;
}

bool IdfWriteFailed() {
    MessageFileCL(nullptr, 137, "IDF", MB_OK);
    TxRun()->nStop = CL_FAILED;
    return false;
}

// Appends the record to the .IDF (through the writer). False after message 137 (stop flag 2).
bool AppendIdf(TXCOMM* tx, const int16_t* record) {
    TXIDFWRITER* w = tx->lpIdfWriter != nullptr ? tx->lpIdfWriter : NewWriter(tx);
    if (w == nullptr) return IdfWriteFailed();
    ++tx->nIdfRecords;
    int32_t& k = w->nRecords[w->nFill];
    IdfCopyWords(w->batch[w->nFill].data() + (size_t)k * w->nWords, record, w->nWords);
    if (++k < w->nCap || HandOver(w)) return true;
    EndWriter(tx);
    return IdfWriteFailed();
}

// Sends the held records to the .IDF and empties the hold file.
bool FlushHeld(TXCOMM* tx, int readMessage) {
    const int32_t W = IdfWords(tx);
    std::vector<int16_t> record((size_t)W);
    for (int32_t i = 0; i < tx->nHeld; ++i) {
        if (!ReadAt(tx->hHold, (int64_t)i * W * 2, record.data(), (DWORD)W * 2)) {
            MessageFileCL(nullptr, readMessage, "WRITEBACK", MB_OK);
            TxRun()->nStop = CL_FAILED;
            return false;
        }
        if (!AppendIdf(tx, record.data())) return false;
    }
    tx->nHeld = 0;
    tx->llHoldPos = 0;
    return true;
}

// Flushes the .IDF through its own handle, which it then closes.
DWORD WINAPI IdfFlushThread(void* arg) {
    const HANDLE h = static_cast<HANDLE>(arg);
    FlushFileBuffers(h);
    CloseHandle(h);
    return 0;
}

// The written .IDF flushed to disk on a thread of its own, while the next stage reads it from the
// system's cache; in place when no thread starts.
void StartIdfFlush(TXCOMM* tx) {
    txWaitIdfFlush();
    const HANDLE self = GetCurrentProcess();
    HANDLE own = nullptr;
    if (!DuplicateHandle(self, tx->hIdf, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        FlushFileBuffers(tx->hIdf);
        return;
    }
    tx->hIdfFlush = CreateThread(nullptr, 0, IdfFlushThread, own, 0, nullptr);
    if (tx->hIdfFlush == nullptr) IdfFlushThread(own);
}

std::string Trimmed(const char* field, size_t size) {
    std::string s(field, strnlen(field, size));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}

} // namespace

// ---- .IDF ----------------------------------------------------------------------------------

bool txFlushIdf() {
    TXCOMM* tx = TxComm();
    bool ok = true;
    if (tx->lpIdfWriter != nullptr) {
        const bool handed = HandOver(tx->lpIdfWriter);
        ok = (EndWriter(tx) && handed) || IdfWriteFailed();
    }
    // The file, written over in place, ends where the words written end (when the stage opened it).
    const HANDLE own = TxRun()->hInternal[KFILE_IDF - 1];
    if (tx->nStageKind == STAGE_DATA && tx->bWriteIdf && tx->hIdf == own && own != INVALID_HANDLE_VALUE &&
        own != nullptr) {
        LARGE_INTEGER end;
        end.QuadPart = tx->llIdfTotalWords * 2;
        if (!SetFilePointerEx(tx->hIdf, end, nullptr, FILE_BEGIN) || !SetEndOfFile(tx->hIdf))
            return ok && IdfWriteFailed();
    }
    return ok;
}

void txWaitIdfFlush() {
    TXCOMM* tx = TxComm();
    if (tx == nullptr || tx->hIdfFlush == nullptr) return;
    WaitForSingleObject(tx->hIdfFlush, INFINITE);
    CloseHandle(tx->hIdfFlush);
    tx->hIdfFlush = nullptr;
}

int txOpenIdfForWriting() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    RunStatusText(run, 2, "Open IDF");
    txWaitIdfFlush();
    const int32_t W = tx->sh.nIdfWords;
    tx->nIdfRecordsBefore = 0;
    tx->llIdfTotalWords = IDF_HEADER_WORDS;
    tx->bIdfCreated = false;
    HANDLE& h = run->hInternal[KFILE_IDF - 1];
    IDFHEADER header;
    bool fresh = true;
    if (lpads->bAddWrt) {
        if (OpenInternalFileCL(run, KFILE_IDF, 2) != 0) return -1;
        if (!ReadAt(h, 0, &header, sizeof header) || !IdfMagicGood(&header)) {
            Report228(".IDF (ADDWRT) A");
            return -1;
        }
        if (header.nLayout > IDF_LAYOUT) {
            MessageCL(nullptr, 158, MB_OK);
            return -1;
        }
        if (header.nLayout != IDF_LAYOUT && !ModeHI()) {
            MessageCL(nullptr, 159, MB_OK);
            return -1;
        }
        if (header.nMinShow > run->nMinShow) run->nMinShow = header.nMinShow;
        if (!(header.nKind == IDF_KIND_COMPLETE ||
              (header.nKind == IDF_KIND_MINSHOW && header.nMinShow > 0))) {
            Report228(".IDF (ADDWRT) B");
            return -1;
        }
        RunListLong(run, LIST_NORMAL, "Records already on IDF", header.nRecords);
        if (header.nWordsPerRec != W) {
            ReportErrorNumberCL(nullptr, 456);
            return -1;
        }
        LARGE_INTEGER size{};
        GetFileSizeEx(h, &size);
        if (header.nRecords > 0 && size.QuadPart >= (int64_t)header.nTotalWords * 2) {
            fresh = false;
            tx->nIdfRecordsBefore = header.nRecords;
            tx->llIdfTotalWords = header.nTotalWords;
            header.nKind = IDF_KIND_WRITING;
            IcfVersionText(lpads->szShortVersion, header.cAdded);
            if (!WriteAt(h, 0, &header, sizeof header)) {
                MessageFileCL(nullptr, 137, run->szInternal[KFILE_IDF - 1], MB_OK);
                return -1;
            }
            // Writing continues at the end of the records the header counts.
            LARGE_INTEGER end;
            end.QuadPart = (int64_t)header.nTotalWords * 2;
            SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
            SetEndOfFile(h);
        } else if (header.nRecords > 0) {
            Report228(".IDF (ADDWRT) B");
            return -1;
        }
    }
    if (fresh) {
        // an .IDF already there is written over and cut at its new end when the stage ends
        if (OpenInternalFileCL(run, KFILE_IDF, 3) != 0) return -1;
        IdfNewHeader(&header, lpads->szShortVersion, tx->sh.nIdfVars, run->nMinShow, W);
        if (!WriteAt(h, 0, &header, sizeof header)) {
            MessageFileCL(nullptr, 137, run->szInternal[KFILE_IDF - 1], MB_OK);
            return -1;
        }
        if (ModeHI()) tx->nIdfLayout = IDF_LAYOUT;
        tx->bIdfCreated = true;
    }
    SetIdf(tx, h);
    tx->bOwnIdf = false;
    tx->nIdfRecords = 0;
    return 0;
}

int txCheckIdfForReading() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    RunStatusText(run, 2, "Checking IDF");
    CloseReadIdf(tx);
    tx->idfList.clear();
    for (int i = 0; i < lpads->nIdfCount && i < CL_IDF_FILES; ++i) {
        char script[sizeof lpads->cIdfFile[0] + 1];
        FieldToString(script, lpads->cIdfFile[i], (int)sizeof lpads->cIdfFile[i]);
        if (script[0] != 0) tx->idfList.push_back(ListedIdfName(run, script));
    }
    const bool listed = !tx->idfList.empty();
    const size_t files = listed ? tx->idfList.size() : 1;
    int32_t total = 0;
    for (size_t f = 0; f < files; ++f) {
        IDFHEADER header;
        HANDLE h;
        if (listed) {
            h = OpenListedIdf(tx->idfList[f], &header);
            if (h == INVALID_HANDLE_VALUE) return -1;
        } else {
            if (OpenInternalFileCL(run, KFILE_IDF, 0) != 0) return -1;
            h = run->hInternal[KFILE_IDF - 1];
            if (!ReadAt(h, 0, &header, sizeof header)) memset(&header, 0, sizeof header);
        }
        auto refuse = [&]() {
            if (listed) CloseHandle(h);
            return -1;
        };
        if (!IdfMagicGood(&header)) {
            Report228(".IDF A");
            return refuse();
        }
        if (header.nMinShow > run->nMinShow) run->nMinShow = header.nMinShow;
        if (!(header.nKind == IDF_KIND_COMPLETE ||
              (header.nKind == IDF_KIND_MINSHOW && header.nMinShow > 0))) {
            Report228(".IDF B");
            return refuse();
        }
        const int32_t records = header.nLayout <= 1 ? SwapLongWords(header.nRecords) : header.nRecords;
        const int32_t words = header.nLayout <= 1 ? header.nOldWords : header.nWordsPerRec;
        if (words != tx->sh.nDataWords) {
            ReportErrorNumberCL(nullptr, 456);
            return refuse();
        }
        if (f == 0) {
            tx->nIdfLayout = header.nLayout;
        } else if (header.nLayout != tx->nIdfLayout && !ModeHI()) {
            ReportErrorNumberCL(nullptr, 456);
            return refuse();
        }
        total += records;
        if (listed) {
            CloseHandle(h);
        } else {
            SetIdf(tx, h);
            tx->nIdfFileRecords = records;
            SetFilePointer(h, IDF_HEADER_SIZE, nullptr, FILE_BEGIN);
        }
    }
    RunListLong(run, LIST_NORMAL, "Records to be read", total);
    if (lpads->nMaxIdf > 0 && lpads->nMaxIdf < total) {
        total = lpads->nMaxIdf;
        ReportErrorNumberCL(nullptr, 454);
    }
    tx->nIdfToRead = total;
    tx->nIdfReadSoFar = 0;
    tx->nIdfFileRead = 0;
    tx->nIdfFile = 0;
    if (listed) tx->nIdfFileRecords = 0; // the first file is opened by the first read
    return 0;
}

// Layouts 2 and 3 keep 32-bit integers and doubles high word first, with older undefined markers:
// the variables the stage refers to are turned round where the data index put their words.
void txConvertOldValues(int16_t* slot, int32_t words) {
    TXCOMM* tx = TxComm();
    const int32_t indexed = (int32_t)tx->index.size() - 1;
    for (const VARDIRENTRY& v : tx->vars) {
        const int32_t width = v.nType == VAR_INTEGER ? 2 : v.nType == VAR_REAL ? 4 : 0;
        if (width == 0 || v.bReferenced == 0) continue;
        for (int32_t e = 0; e < (v.nCount > 1 ? v.nCount : 1); ++e) {
            int16_t* p[4];
            bool placed = true;
            for (int32_t k = 0; k < width && placed; ++k) {
                const int32_t word = v.nAddress + e * width + k;
                const int32_t at = word >= 1 && word <= indexed ? tx->index[(size_t)word] : 0;
                placed = at >= 1 && at <= words;
                if (placed) p[k] = slot + at - 1;
            }
            if (!placed) break;
            int16_t turned[4];
            for (int32_t k = 0; k < width; ++k)
                turned[k] = *p[width - 1 - k];
            if (width == 2) {
                uint32_t u;
                memcpy(&u, turned, 4);
                if (u == 0xB669FD2Eu) u = 0x80000000u;
                memcpy(turned, &u, 4);
            } else {
                double d;
                memcpy(&d, turned, 8);
                if (d == -1.23456789e34) d = -DBL_MAX;
                memcpy(turned, &d, 8);
            }
            for (int32_t k = 0; k < width; ++k)
                *p[k] = turned[k];
        }
    }
}

namespace {

// Where a pass puts a record's words in its slot: runs of record words that go to consecutive slot
// words (0-based, in index order), and the slot words no record word reaches, zeroed (runs of them,
// start and length). Shared: each slot word is reached by one record word at most.
struct Placement {
    struct Run {
        int32_t from, to, len;
    };
    std::vector<Run> moves;
    std::vector<std::pair<int32_t, int32_t>> gaps;
    std::vector<int32_t> slotOf; // record word: its slot word, -1 none
    int32_t Z = 0;
    bool old = false, shared = true;

    explicit Placement(const TXCOMM* tx) {
        const int32_t W = tx->sh.nDataWords;
        Z = tx->nWordsPerRecord;
        old = tx->nIdfLayout == 2 || tx->nIdfLayout == 3;
        slotOf.assign((size_t)std::max(W, 0), -1);
        std::vector<uint8_t> reached((size_t)Z, 0);
        const int32_t indexed = std::min<int32_t>(W, (int32_t)tx->index.size() - 1);
        for (int32_t i = 1; i <= indexed; ++i) {
            const int32_t at = tx->index[(size_t)i];
            if (at < 1 || at > Z) continue;
            shared = shared && !reached[(size_t)(at - 1)];
            reached[(size_t)(at - 1)] = 1;
            slotOf[(size_t)(i - 1)] = at - 1;
            if (!moves.empty() && moves.back().from + moves.back().len == i - 1 &&
                moves.back().to + moves.back().len == at - 1)
                ++moves.back().len;
            else
                moves.push_back({i - 1, at - 1, 1});
        }
        for (int32_t w = 0; w < Z; ++w)
            if (!reached[(size_t)w]) {
                if (!gaps.empty() && gaps.back().first + gaps.back().second == w)
                    ++gaps.back().second;
                else
                    gaps.push_back({w, 1});
            }
        shared = shared && !old;
    }

    void Place(int16_t* vars, int32_t r, const int16_t* record) const {
        int16_t* slot = vars + (size_t)r * Z; // slot word w at slot[w - 1]
        for (const auto& g : gaps)
            for (int32_t i = 0; i < g.second; ++i)
                slot[g.first + i] = 0;
        for (const Run& m : moves)
            for (int32_t i = 0; i < m.len; ++i)
                slot[m.to + i] = record[m.from + i];
        if (old) txConvertOldValues(slot, Z);
    }
};

// Records unpacked a chunk at a time, each against the one before it.
constexpr int32_t kChunk = 256;

// Records lying whole in the read-ahead buffer, unpacked and placed by shares side by side: the
// first share's against the record before them, each other share's against zeros, noting the words
// its records set; then, share by share in turn, the words no record of a share had set before a
// record are taken from the last record of the share before.
struct SharedUnpack {
    struct Share {
        std::vector<int16_t> chunk, last;
        IdfOpenWords open;
        int32_t done = 0;
    };
    const Placement* place = nullptr;
    int16_t* vars = nullptr;
    const int16_t* stream = nullptr;
    std::vector<int32_t> at; // each record's first stream word, then the end
    int32_t W = 0, most = 0, first = 0, shares = 1;
    Share share[4];
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE turned = CONDITION_VARIABLE_INIT;
    int32_t turn = 0; // shares whose last record is whole

    void Run(size_t i);
};

void SharedUnpack::Run(size_t i) {
    Share& s = share[i];
    const int32_t records = (int32_t)at.size() - 1;
    const int32_t k0 = (int32_t)((int64_t)records * (int64_t)i / shares),
                  k1 = (int32_t)((int64_t)records * (int64_t)(i + 1) / shares);
    // a chunk of at most 128 KB a share (kept from pass to pass)
    const int32_t chunk = std::max<int32_t>(1, std::min<int32_t>(kChunk, (1 << 16) / std::max(W, 1)));
    s.chunk.resize((size_t)chunk * W);
    s.last.resize((size_t)W);
    s.done = 0;
    // share 0's last holds the record before the records on entry
    if (i > 0) {
        std::fill(s.last.begin(), s.last.end(), (int16_t)0);
        s.open.Reset(W, k1 - k0);
    }
    for (int32_t k = k0; k < k1;) {
        const int32_t want = std::min(chunk, k1 - k);
        int32_t used = 0;
        const int32_t got =
            IdfUnpackRecords(stream + at[(size_t)k], at[(size_t)k1] - at[(size_t)k], W, most, s.last.data(),
                             s.chunk.data(), want, &used, i > 0 ? &s.open : nullptr, k - k0);
        for (int32_t j = 0; j < got; ++j)
            place->Place(vars, first + k + j, s.chunk.data() + (size_t)j * W);
        if (got > 0) IdfCopyWords(s.last.data(), s.chunk.data() + (size_t)(got - 1) * W, W);
        s.done += got;
        k += got;
        if (got < want) break;
    }
    AcquireSRWLockExclusive(&lock);
    while (turn < (int32_t)i)
        SleepConditionVariableSRW(&turned, &lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&lock);
    const int16_t* before = i > 0 ? share[i - 1].last.data() : nullptr;
    if (before != nullptr)
        for (int32_t w = 0; w < W; ++w)
            if (s.open.first[(size_t)w] >= s.done) s.last[(size_t)w] = before[w];
    AcquireSRWLockExclusive(&lock);
    turn = (int32_t)i + 1;
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&turned);
    if (before == nullptr) return;
    for (int32_t w = 0; w < W; ++w) {
        const int32_t to = place->slotOf[(size_t)w], until = std::min(s.open.first[(size_t)w], s.done);
        if (to < 0) continue;
        int16_t* word = vars + (size_t)(first + k0) * place->Z + to;
        for (int32_t k = 0; k < until; ++k, word += place->Z)
            *word = before[w];
    }
}

// The records from the read-ahead buffer's start that lie there whole, at most most of them, by
// shares side by side when there are enough and threads to take them: the records unpacked and
// placed from the pass's record r on (0 when too few to share).
int32_t UnpackShared(TXCOMM* tx, const Placement& place, int32_t r, int32_t most) {
    constexpr int32_t kShareRecords = 1024;
    static SharedUnpack u;
    if (!place.shared || most < 2 * kShareRecords || txShareThreads() == 0) return 0;
    const int32_t W = tx->sh.nDataWords;
    const int16_t* stream = tx->idfReadBuf.data() + tx->nIdfReadAt / 2;
    const int32_t words = (int32_t)((tx->nIdfReadLen - tx->nIdfReadAt) / 2), packedMost = IdfPackedWords(W);
    u.at.clear();
    int32_t s = 0;
    while ((int32_t)u.at.size() < most && words - s >= 2) {
        const int32_t n = ClJoin32(stream[s], stream[s + 1]);
        if (n < 1 || n > packedMost || n > words - s - 2) break;
        u.at.push_back(s);
        s += 2 + n;
    }
    const int32_t records = (int32_t)u.at.size();
    if (records < 2 * kShareRecords) return 0;
    u.at.push_back(s);
    u.place = &place;
    u.vars = tx->lpVars;
    u.stream = stream;
    u.W = W, u.most = packedMost, u.first = r, u.turn = 0;
    u.shares = (int32_t)std::min<size_t>(txShareThreads() + 1, (size_t)(records / kShareRecords));
    u.share[0].last.assign(tx->idfPrevious.begin(), tx->idfPrevious.end());
    txRunShares((size_t)u.shares, [](void* c, size_t i) { static_cast<SharedUnpack*>(c)->Run(i); }, &u);
    // the records up to the first that could not be unpacked
    int32_t done = 0, i = 0;
    for (; i < u.shares; ++i) {
        done += u.share[i].done;
        const int32_t k1 = (int32_t)((int64_t)records * (i + 1) / u.shares),
                      k0 = (int32_t)((int64_t)records * i / u.shares);
        if (u.share[i].done < k1 - k0) break;
    }
    if (done == 0) return 0;
    IdfCopyWords(tx->idfPrevious.data(), u.share[std::min(i, u.shares - 1)].last.data(), W);
    tx->nIdfReadAt += (size_t)u.at[(size_t)done] * 2;
    return done;
}

} // namespace

void txReadIDF() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    int32_t count = tx->nIdfToRead - tx->nIdfReadSoFar;
    if (count > tx->nRecordsPerPass) count = tx->nRecordsPerPass;
    if (count <= 0) return;
    const int32_t W = tx->sh.nDataWords;
    const int32_t most = IdfPackedWords(W);
    if (tx->nIdfReadSoFar == 0) std::fill(tx->idfPrevious.begin(), tx->idfPrevious.end(), 0);
    const Placement place(tx);
    // Records that lie whole in the read-ahead buffer go by shares or a chunk at a time, each
    // unpacked against the one before it; the others, one by one, in place in the previous record.
    std::vector<int16_t> chunk;
    for (int32_t r = 0; r < count;) {
        while (tx->nIdfFileRead >= tx->nIdfFileRecords && tx->nIdfFile < (int32_t)tx->idfList.size()) {
            if (!OpenNextListedIdf(tx)) {
                run->nStop = CL_FAILED;
                tx->nStageLevel = 2;
                return;
            }
        }
        if (tx->nIdfLayout >= 2 && tx->nIdfReadAt % 2 == 0 && tx->nIdfFileRead < tx->nIdfFileRecords) {
            TopUp(tx);
            const int32_t left = std::min(count - r, tx->nIdfFileRecords - tx->nIdfFileRead);
            int32_t done = UnpackShared(tx, place, r, left);
            if (done == 0) {
                if (chunk.empty()) chunk.resize((size_t)kChunk * (W > 0 ? W : 1));
                int32_t used = 0;
                done = IdfUnpackRecords(tx->idfReadBuf.data() + tx->nIdfReadAt / 2,
                                        (int32_t)((tx->nIdfReadLen - tx->nIdfReadAt) / 2), W, most,
                                        tx->idfPrevious.data(), chunk.data(), std::min(left, kChunk), &used);
                if (done > 0) {
                    tx->nIdfReadAt += (size_t)used * 2;
                    for (int32_t j = 0; j < done; ++j)
                        place.Place(tx->lpVars, r + j, chunk.data() + (size_t)j * W);
                    IdfCopyWords(tx->idfPrevious.data(), chunk.data() + (size_t)(done - 1) * W, W);
                }
            }
            if (done > 0) {
                tx->nIdfReadSoFar += done;
                tx->nIdfFileRead += done;
                r += done;
                continue;
            }
        }
        int32_t n = 0;
        bool ok;
        const int16_t* packed = tx->idfPacked.data();
        if (tx->nIdfLayout >= 2) {
            ok = ReadNext(tx, &n, 4) && n >= 1 && n <= most &&
                 (packed = NextWords(tx, tx->idfPacked.data(), n)) != nullptr;
        } else {
            int16_t first = 0;
            ok = ReadNext(tx, &first, 2);
            n = (uint16_t)first & 0x7FFF;
            tx->idfPacked[0] = first;
            ok = ok && n >= 1 && n <= most &&
                 (n == 1 || ReadNext(tx, tx->idfPacked.data() + 1, (DWORD)(n - 1) * 2));
        }
        if (!ok) {
            MessageFileCL(nullptr, 141, "IDF", MB_OK);
            run->nStop = CL_FAILED;
            tx->nStageLevel = 2;
            return;
        }
        // Unpacked in place: the record becomes the previous one.
        int16_t* record = tx->idfPrevious.data();
        if (IdfUnpackRecord(packed, n, W, tx->nIdfLayout, record, record) != 0) {
            Report228(run->szInternal[KFILE_IDF - 1]);
            MessageFileCL(nullptr, 141, "IDF", MB_OK);
            run->nStop = CL_FAILED;
            tx->nStageLevel = 2;
            return;
        }
        place.Place(tx->lpVars, r, record);
        ++tx->nIdfReadSoFar;
        ++tx->nIdfFileRead;
        ++r;
    }
}

// ---- Records out ---------------------------------------------------------------------------

int txAcceptRecord() {
    TXCOMM* tx = TxComm();
    if (tx->nStageKind != STAGE_DATA) return TXC_FAULT;
    tx->nPos += 1;
    const int32_t errors = tx->sysSlot[SV_XIERR] != 0 ? txSysValue(SV_XIERR, 0) : tx->nInputErrors;
    if (errors > 0) {
        if (!lpads->bStripRpt) {
            char line[100];
            snprintf(line, sizeof line, "          Questionnaire rejected at line %ld. Errors %ld",
                     (long)tx->nLinesRead, (long)errors);
            txReportWrite(line);
        }
        if (tx->sysSlot[SV_XIERR] != 0)
            txSysSet(SV_XIERR, 0);
        else
            tx->nInputErrors = 0;
        ++tx->nRejected;
        txCountEvent(SV_XCNTWR);
        return TXC_GO;
    }
    ++lpads->nRecordsAccepted;
    ++tx->nAccepted;
    if (tx->sysSlot[SV_XCNTWA] != 0) txCountEvent(SV_XCNTWA);
    if (!tx->bWriteIdf) return TXC_GO;
    const int16_t* record = tx->lpVars + (tx->nIdfFirstWord - 1);
    if (tx->nHoldLevels == 0) return AppendIdf(tx, record) ? TXC_GO : TXC_FAULT;
    const int32_t W = IdfWords(tx);
    if (!WriteAt(tx->hHold, tx->llHoldPos, record, (DWORD)W * 2)) {
        MessageFileCL(nullptr, 137, "WRITEBACK", MB_OK);
        TxRun()->nStop = CL_FAILED;
        return TXC_FAULT;
    }
    tx->llHoldPos += (int64_t)W * 2;
    ++tx->nHeld;
    return TXC_GO;
}

void txWriteMark(int level) {
    TXCOMM* tx = TxComm();
    if (tx->nFlushLevel == TX_NO_FLUSH || tx->nHoldLevels == 0) return;
    if (tx->nFlushLevel >= level && tx->nHeld > 0)
        if (!FlushHeld(tx, 141)) return;
    for (int l = level < 1 ? 1 : level; l <= tx->nHoldLevels; ++l) {
        tx->markPos[l] = tx->llHoldPos;
        tx->markCount[l] = tx->nHeld;
    }
}

int txWrite() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (tx->nStageKind != STAGE_DATA) return 9;
    const int16_t* w = tx->lpCode + (tx->nPos - 1);
    const int32_t first = ClJoin32(w[1], w[2]);
    const int n = w[3];
    int32_t count = ClJoin32(w[4], w[5]);
    if (count <= 0) count = tx->nHoldSize;
    // Columns outside the record are not written.
    if (first < 1 || tx->lpRaw == nullptr)
        count = 0;
    else if (first + count - 1 > tx->nRawCols)
        count = tx->nRawCols - first + 1;
    if (count < 0) count = 0;
    bool blank = true;
    for (int32_t c = first; c < first + count && blank; ++c) {
        if (tx->nRecordKind == RK_NARROW)
            blank = ((char*)tx->lpRaw)[c] == ' ' || ((char*)tx->lpRaw)[c] == 0;
        else if (tx->nRecordKind == RK_WIDE)
            blank = tx->lpRaw[c] == L' ' || tx->lpRaw[c] == 0;
        else
            blank = tx->lpRaw[c] == 0;
    }
    if (blank && !lpads->bBrp) {
        ++tx->nBlankPunched;
        tx->nPos += 6;
        return TXC_GO;
    }
    if (n < 1 || n > 12) return 9;
    if (!tx->bWriteOpen[n] && !tx->bWriteFailed[n]) {
        const std::string own = Trimmed(lpads->cPunchFile[n - 1], sizeof lpads->cPunchFile[0]);
        if (own.empty()) {
            ReportErrorNumberCL(nullptr, 445);
            ReportErrorNumberCL(nullptr, 147);
            ++tx->nStageErrors;
            tx->nStageLevel = 3;
            return 7;
        }
        std::string name = own;
        if (!(name.size() > 1 && (name[1] == ':' || name[0] == '\\'))) {
            std::string dir = run->szScriptDir;
            if (!dir.empty() && dir.back() != '\\') dir += '\\';
            name = dir + name;
        }
        const bool anew = lpads->bPunchAnew[n - 1] || !RunFileExists(name.c_str());
        int rc;
        if (tx->nRecordKind == RK_PUNCH) {
            rc = TX_RawData(nullptr, anew ? 4 : 3, 13 + n, name.c_str(), nullptr, 0);
        } else {
            tx->hWrite[n] = INVALID_HANDLE_VALUE;
            rc = anew ? RunCreateFile(run, name.c_str(), TEXT_UTF8, FILE_SHARE_READ, &tx->hWrite[n])
                      : RunOpenAppend(run, name.c_str(), TEXT_UTF8, FILE_SHARE_READ, &tx->hWrite[n]);
        }
        if (rc != 0) {
            ReportErrorNumberCL(nullptr, 445);
            tx->bWriteFailed[n] = true;
        } else {
            tx->bWriteOpen[n] = true;
            strncpy(tx->units[13 + n] != nullptr ? tx->units[13 + n]->szName : tx->szHold, name.c_str(),
                    tx->units[13 + n] != nullptr ? sizeof tx->units[0]->szName - 1 : 0);
        }
    }
    if (tx->bWriteFailed[n]) {
        ReportErrorNumberCL(nullptr, 445);
        ++tx->nStageErrors;
    } else if (tx->nRecordKind == RK_PUNCH) {
        if (TX_RawData(nullptr, 2, 13 + n, nullptr, tx->lpRaw + first, count) != 0) {
            ReportErrorNumberCL(nullptr, 445);
            ++tx->nStageErrors;
        }
    } else {
        std::wstring text;
        for (int32_t c = first; c < first + count; ++c)
            text.push_back(tx->nRecordKind == RK_WIDE ? (wchar_t)tx->lpRaw[c]
                                                      : (wchar_t)(uint8_t)((char*)tx->lpRaw)[c]);
        if (tx->nRecordKind == RK_NARROW) {
            // UNITEXT byte columns read from UTF-8 go back as those characters; others are the locale's.
            std::string bytes(text.begin(), text.end());
            const UINT page =
                run->bUnitext && CheckUTF8Text(bytes.data(), (int)bytes.size(), nullptr) ? CP_UTF8 : CP_ACP;
            std::wstring wide(bytes.size(), L' ');
            const int m =
                MultiByteToWideChar(page, 0, bytes.data(), (int)bytes.size(), &wide[0], (int)wide.size());
            wide.resize(m > 0 ? m : 0);
            text = wide;
        }
        while (!text.empty() && (text.back() == L' ' || text.back() == 0))
            text.pop_back();
        text += L"\r\n";
        if (RunWriteText(run, tx->hWrite[n], "WRITE", TEXT_UTF16, TEXT_UTF8, text.c_str(),
                         (int)text.size()) != 0) {
            ReportErrorNumberCL(nullptr, 445);
            ++tx->nStageErrors;
        }
    }
    if (n == 1) txCountEvent(SV_XCNTPA);
    if (n == 2) txCountEvent(SV_XCNTPB);
    ++tx->nWrites;
    tx->nPos += 6;
    return TXC_GO;
}

// ---- End of data ---------------------------------------------------------------------------

void txEndOfData() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (tx->nStageKind != STAGE_DATA) return;
    int32_t lines = 0;
    auto line = [&](const char* format, int32_t value, bool always) {
        if (!always && value <= 0) return;
        char text[80];
        snprintf(text, sizeof text, format, (long)value);
        RunListLine(run, LIST_SUMMARY, text);
        txLineCount(3, &lines);
        if (!lpads->bStripRpt && lines > 0) txReportWrite(text);
    };
    line(" Data lines read %ld", tx->nLinesRead, true);
    line(" Blank data lines not read %ld", tx->nBlankLines, false);
    line(" Records %ld", tx->nRecords, false);
    line(" Data lines punched %ld", tx->nWrites, false);
    line(" Blank data lines not punched %ld", tx->nBlankPunched, false);
    txLineCount(3, &lines);
    if (lines > 0) {
        if (!lpads->bStripRpt) txReportWrite(" End of data");
        int32_t two = 2;
        txLineCount(2, &two);
    }
    RunListLong(run, LIST_NORMAL, "Number of times reached finish data", tx->nEndsReached);
    RunListLong(run, LIST_NORMAL, "Write commands rejected", tx->nRejected);
    RunListLong(run, LIST_NORMAL, "Write commands accepted", tx->nAccepted);
    for (int l = 1; l <= 4; ++l) {
        if (tx->bDataOpen[l] && tx->units[30 + l] != nullptr) {
            txDataLines(30 + l);
            TX_RawData(nullptr, 11, 30 + l, nullptr, nullptr, 0);
        }
        tx->bDataOpen[l] = false;
        tx->letters[l].bOpen = 0;
    }
    for (int n = 1; n <= 12; ++n) {
        if (!tx->bWriteOpen[n]) continue;
        if (tx->units[13 + n] != nullptr) TX_RawData(nullptr, 11, 13 + n, nullptr, nullptr, 0);
        if (tx->hWrite[n] != nullptr && tx->hWrite[n] != INVALID_HANDLE_VALUE) CloseHandle(tx->hWrite[n]);
        tx->hWrite[n] = nullptr;
        tx->bWriteOpen[n] = false;
    }
    if (!tx->bWriteIdf) {
        RunListLine(run, LIST_SUMMARY, "Records not written to IDF");
        return;
    }
    if (tx->nHoldLevels > 0 && tx->hHold != INVALID_HANDLE_VALUE) {
        if (!FlushHeld(tx, 137)) return;
        CloseHandle(tx->hHold);
        DeleteFileA(tx->szHold);
        tx->hHold = INVALID_HANDLE_VALUE;
        tx->nHeld = 0;
    }
    if (!txFlushIdf()) return;
    IDFHEADER header;
    if (!ReadAt(tx->hIdf, 0, &header, sizeof header)) {
        MessageFileCL(nullptr, 141, run->szInternal[KFILE_IDF - 1], MB_OK);
        run->nStop = CL_FAILED;
        return;
    }
    header.nKind = run->nMinShow > 0 ? IDF_KIND_MINSHOW : IDF_KIND_COMPLETE;
    header.nRecords = tx->nIdfRecordsBefore + tx->nIdfRecords;
    header.nTotalWords = (int32_t)tx->llIdfTotalWords;
    header.nMinShow = run->nMinShow;
    if (!WriteAt(tx->hIdf, 0, &header, sizeof header)) {
        MessageFileCL(nullptr, 137, run->szInternal[KFILE_IDF - 1], MB_OK);
        run->nStop = CL_FAILED;
        return;
    }
    StartIdfFlush(tx);
    lpads->nIdfRecords = header.nRecords;
    if (tx->bIdfCreated) RunListLong(run, LIST_NORMAL, "IDF records", header.nRecords);
}

int txUpdateHeld() {
    TXCOMM* tx = TxComm();
    const int16_t* w = tx->lpCode + (tx->nPos - 1);
    const int level = w[1];
    const int m = w[2];
    tx->nPos += 3 + m;
    if (tx->nHoldLevels == 0 || level < 1 || level > tx->nHoldLevels || tx->hHold == INVALID_HANDLE_VALUE)
        return TXC_GO;
    const int32_t first = tx->markCount[level];
    if (tx->nHeld <= first) return TXC_GO;
    const int32_t W = IdfWords(tx);
    std::vector<int16_t> record((size_t)W);
    const int fields = m >= 1 ? (m - 1) / 4 + 1 : 0;
    for (int32_t r = first; r < tx->nHeld; ++r) {
        const int64_t at = (int64_t)r * W * 2;
        if (!ReadAt(tx->hHold, at, record.data(), (DWORD)W * 2)) {
            MessageFileCL(nullptr, 141, "WRITEBACK", MB_OK);
            TxRun()->nStop = CL_FAILED;
            return TXC_FAULT;
        }
        for (int f = 0; f < fields; ++f) {
            const int16_t* fw = w + 3 + 4 * f;
            const int32_t bit = ClJoin32(fw[0], fw[1]);
            const int32_t width = ClJoin32(fw[2], fw[3]);
            for (int32_t b = bit; b < bit + width; ++b) {
                // Bit b of the stage's variables lies in record word b / 16 + 5.
                const int32_t word = b / 16 + 5;
                if (word < tx->nIdfFirstWord || word > tx->nIdfLastWord) continue;
                const uint16_t mask = (uint16_t)(0x8000u >> (b % 16));
                int16_t& held = record[(size_t)(word - tx->nIdfFirstWord)];
                held = (int16_t)(((uint16_t)TxWord(word) & mask) | ((uint16_t)held & ~mask));
            }
        }
        if (!WriteAt(tx->hHold, at, record.data(), (DWORD)W * 2)) {
            MessageFileCL(nullptr, 137, "WRITEBACK", MB_OK);
            TxRun()->nStop = CL_FAILED;
            return TXC_FAULT;
        }
    }
    return TXC_GO;
}
