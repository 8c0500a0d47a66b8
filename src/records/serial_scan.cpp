// Reads the whole main data file once, piece by piece under a range lock, and builds the serial index.
#include "records/serial_scan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/line_scan.h"
#include "common/messages.h"
#include "common/punch_codes.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"
#include "records/record_locks.h"
#include "records/serial_index.h"

namespace {

inline const char* LineEnd(const char* p, const char* end) {
    return LineEndOf<false>(p, end);
}
inline const char* LineEndOrZero(const char* p, const char* end) {
    return LineEndOf<true>(p, end);
}

// Byte 0 reads as a blank in the text of a line.
inline bool Blank(char c) {
    return c == ' ' || c == 0;
}

inline bool AllBlank(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (!Blank(p[i])) return false;
    return true;
}

// Digits only, summed in T (too few digits to overflow it); false at anything else.
template <typename T> inline bool ParseDigits(const char* p, int n, int64_t* value) {
    T v = 0;
    for (int i = 0; i < n; ++i) {
        unsigned d = (unsigned char)p[i] - (unsigned)'0';
        if (d > 9) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

// A signed decimal number with blanks around, read in place; false for anything else.
inline bool ParseSpan(const char* p, int n, int64_t* value) {
    // Digits only: nine at most (the usual serial field) in 32-bit arithmetic, else up to 18.
    if (n > 0 && n <= 9) {
        if (ParseDigits<uint32_t>(p, n, value)) return true;
    } else if (n > 0 && n <= 18) {
        if (ParseDigits<int64_t>(p, n, value)) return true;
    }
    int i = 0;
    while (i < n && Blank(p[i]))
        ++i;
    bool minus = false;
    if (i < n && p[i] == '-') minus = true, ++i;
    int digits = 0;
    int64_t v = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (p[i] - '0');
        ++i, ++digits;
    }
    while (i < n && Blank(p[i]))
        ++i;
    if (digits == 0 || i != n) return false;
    *value = minus ? -v : v;
    return true;
}

// A row of the index written past the cache: the scan does not read it back, and a row written through
// the cache costs a read of its memory first. RowsWritten() before the rows are read elsewhere.
inline void PutRow(SerialItem* at, const SerialItem& row) {
#if defined(__x86_64__)
    long long w[5];
    memcpy(w, &row, sizeof w);
    for (int i = 0; i < 5; ++i)
        _mm_stream_si64((long long*)at + i, w[i]);
#else
    *at = row;
#endif
}
#if defined(__SSE2__) || defined(__i386__)
SSE2_ENTRY void RowsWrittenWide() {
    _mm_sfence();
}
#endif
inline void RowsWritten() {
#if defined(__SSE2__) || defined(__i386__)
    if (g_sse2) RowsWrittenWide();
#endif
}

void ShowSerial(int64_t serial);

// While the scan's work runs on a thread of its own, what may show a message box (or touches the
// progress box) runs on the thread that made the box, the scan's thread waiting for it.
class MainCalls {
  public:
    ~MainCalls() { Close(); }
    // From now on calls from another thread go to Serve; false when that cannot be.
    bool Open() {
        request_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (request_ == nullptr || done_ == nullptr) Close();
        return request_ != nullptr;
    }
    void Close() {
        for (HANDLE* h : {&request_, &done_}) {
            if (*h != nullptr) CloseHandle(*h);
            *h = nullptr;
        }
    }
    // f, run on the box's thread.
    template <typename F> void Call(F f) {
        if (request_ == nullptr) {
            f();
            return;
        }
        struct Of {
            static void Run(void* f) { (*(F*)f)(); }
        };
        call_ = &Of::Run;
        arg_ = &f;
        SetEvent(request_);
        WaitForSingleObject(done_, INFINITE);
    }
    // The serial of the last record begun, shown as the box's step (at most every 100 ms).
    void Progress(int64_t serial) {
        if (request_ == nullptr) {
            ShowSerial(serial);
            return;
        }
        serial_.store(serial, std::memory_order_relaxed);
        fresh_.store(true, std::memory_order_release);
    }
    // On the box's thread until `worker` ends: the calls asked for, and the progress.
    void Serve(HANDLE worker) {
        HANDLE waits[2] = {worker, request_};
        for (;;) {
            DWORD w = WaitForMultipleObjects(2, waits, FALSE, 100);
            if (w == WAIT_OBJECT_0 + 1) {
                call_(arg_);
                SetEvent(done_);
            } else if (w != WAIT_TIMEOUT) {
                break;
            }
            if (fresh_.exchange(false, std::memory_order_acquire)) ShowSerial(serial_.load());
        }
        if (fresh_.exchange(false, std::memory_order_acquire)) ShowSerial(serial_.load());
    }

  private:
    HANDLE request_ = nullptr, done_ = nullptr;
    void (*call_)(void*) = nullptr;
    void* arg_ = nullptr;
    std::atomic<int64_t> serial_{0};
    std::atomic<bool> fresh_{false};
};

class RowToucher;
void TouchRows(RowToucher* t, char* from, char* end);
void StopTouching(RowToucher* t);

// A record whose serial is not above every serial before it: placed in the index at the end. Its line
// (the last of the record; lines rise in file order) and report place serve when it repeats a serial.
struct LateRecord {
    int64_t serial;
    int32_t first, last;
    int32_t line;
    uint32_t at; // where it was finished in the report, times 4, plus why (see Why)
    // 0 whole, 1 last line without its end, 2 a card missing; incomplete unless 0
    int Why() const { return (int)(at & 3); }
    uint32_t ReportAt() const { return at >> 2; }
};

// Sorts by serial, keeping file order among equal serials.
// scratch: room for as many records, or null.
void SortLate(std::vector<LateRecord>& v, LateRecord* scratch) {
    if (v.size() < 64) {
        std::stable_sort(v.begin(), v.end(),
                         [](const LateRecord& a, const LateRecord& b) { return a.serial < b.serial; });
        return;
    }
    int64_t low = v[0].serial, high = v[0].serial;
    for (const LateRecord& r : v) {
        if (r.serial < low) low = r.serial;
        if (r.serial > high) high = r.serial;
    }
    uint64_t range = (uint64_t)(high - low);
    std::vector<LateRecord> other;
    if (scratch == nullptr) {
        other.resize(v.size());
        scratch = other.data();
    }
    LateRecord* from = v.data();
    LateRecord* to = scratch;
    const size_t n = v.size();
    std::vector<uint32_t> count(2048);
    for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += 11) {
        std::fill(count.begin(), count.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++count[((uint64_t)(from[i].serial - low) >> shift) & 2047];
        uint32_t at = 0;
        for (uint32_t& c : count) {
            uint32_t k = c;
            c = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i)
            to[count[((uint64_t)(from[i].serial - low) >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    if (from != v.data()) memcpy(v.data(), from, n * sizeof(LateRecord));
}

// The serial index as the scan builds it: records in serial order are appended to the rows at once;
// the others wait and are merged in at the end, where a repeated serial's report line is put back at
// the place the record was finished.
struct IndexBuild {
    HWND hwnd = nullptr;
    DDS* dds = nullptr;
    SerialItem* rows = nullptr;
    int32_t count = 0;
    int32_t startAlloc = 0;
    int64_t high = 0;
    int64_t lastSerial = 0; // the last record entered
    bool entered = false;   // a row was added (the list position follows the rows)
    bool any = false;       // a record was finished (the current row follows it)
    bool estimated = false;
    RowToucher* toucher = nullptr;
    MainCalls* calls = nullptr;
    std::vector<LateRecord> late;

    void Lock() { rows = dds->hglbSerialMain ? (SerialItem*)GlobalLock(dds->hglbSerialMain) : nullptr; }
    void Unlock() {
        RowsWritten();
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        rows = nullptr;
    }
    bool Reserve(int32_t need) {
        if (rows != nullptr && need <= dds->nSerialMainAlloc) return true;
        StopTouching(toucher);
        Unlock();
        int rc = -1;
        calls->Call([&] { rc = SerialIndexReserve(hwnd, dds, need); });
        Lock();
        return rc == 0 && rows != nullptr;
    }
    // Room at once for the records a file of this size holds, judged from the part already read.
    void Estimate(int64_t fileBytes, int64_t bytesRead) {
        estimated = true;
        int64_t records = count + (int64_t)late.size();
        if (records <= 0 || bytesRead <= 0 || bytesRead >= fileBytes) return;
        int64_t guess = fileBytes / bytesRead * records + (fileBytes % bytesRead) * records / bytesRead;
        guess += guess / 32 + 16;
        if (guess > INT32_MAX / 2) return;
        // Serials mostly out of order keep most records aside until the end: room for them at once, not
        // grown (copied, and new to the process) step by step.
        if (late.size() * 4 > (size_t)records) {
            size_t expect = (size_t)(guess * (int64_t)late.size() / records);
            if (expect <= ((size_t)1 << 24)) {
                try {
                    late.reserve(expect);
                } catch (const std::bad_alloc&) {
                }
            }
        }
        int32_t alloc = dds->nSerialMainAlloc;
        int32_t want = SerialIndexCapacity(alloc, (int32_t)guess);
        if (want <= alloc) return;
        StopTouching(toucher);
        Unlock();
        HGLOBAL h = dds->hglbSerialMain == nullptr
                        ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)want * sizeof(SerialItem))
                        : GlobalReAlloc(dds->hglbSerialMain, (SIZE_T)want * sizeof(SerialItem),
                                        GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h != nullptr) {
            dds->hglbSerialMain = h;
            dds->nSerialMainAlloc = want;
        }
        Lock();
        // The rows the file is expected to fill are new to the process: each page's first use is slow.
        if (rows != nullptr && h != nullptr)
            TouchRows(toucher, (char*)(rows + count), (char*)(rows + (guess < want ? guess : want)));
    }
    // Enters a finished record: at the end of the rows, or kept aside when late (it may repeat a serial).
    void Enter(const SerialItem& key, long line, size_t reportAt, int why) {
        lastSerial = key.nSerial;
        any = true;
        if (key.nSerial > high) {
            if (!Reserve(count + 1)) return; // message 102 shown; the record stays out of the index
            SerialItem row = key;
            row.bOnList = 1;
            row.nFileKind = SERIAL_FILE_MAIN;
            PutRow(rows + count++, row);
            high = key.nSerial;
            entered = true;
            return;
        }
        late.push_back(LateRecord{key.nSerial, key.nFirst, key.nLast, (int32_t)line,
                                  (uint32_t)reportAt << 2 | (uint32_t)why});
    }
    // Merges the late records into the rows and gives the late records that repeat a serial, in file
    // order.
    void Finish(std::vector<LateRecord>* repeats);
};

void IndexBuild::Finish(std::vector<LateRecord>* repeats) {
    if (!late.empty()) {
        // The rows not yet in use serve as the sort's second buffer when they are room enough.
        LateRecord* scratch = nullptr;
        if (rows != nullptr &&
            (size_t)(dds->nSerialMainAlloc - count) * sizeof(SerialItem) >= late.size() * sizeof(LateRecord))
            scratch = (LateRecord*)(void*)(rows + count);
        SortLate(late, scratch);
        // Repeated serials: every later copy is reported; the last whole copy in the file gives the row.
        // An incomplete copy (a last line without its end, a card missing: a write cut short) is reported
        // but replaces nothing.
        size_t added = 0;
        int32_t m = 0;
        for (size_t j = 0; j < late.size();) {
            size_t g = j + 1;
            while (g < late.size() && late[g].serial == late[j].serial)
                ++g;
            const int64_t serial = late[j].serial;
            // Galloping search forward from the previous place.
            int32_t step = 1, lo = m, hi = m;
            while (hi < count && rows[hi].nSerial < serial) {
                lo = hi + 1;
                hi = hi + step < count ? hi + step : count;
                step *= 2;
            }
            while (lo < hi) {
                int32_t mid = lo + (hi - lo) / 2;
                if (rows[mid].nSerial < serial)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            m = lo;
            bool onFile = m < count && rows[m].nSerial == serial;
            size_t winner = g; // none
            for (size_t k = j; k < g; ++k) {
                bool repeat = onFile || k > j;
                if (repeat) repeats->push_back(late[k]);
                if (!repeat || late[k].Why() == 0) winner = k;
            }
            if (onFile && winner < g) {
                SerialItem& row = rows[m];
                row.nFirst = late[winner].first;
                row.nLast = late[winner].last;
                row.bLocked = 0;
                row.nFileKind = SERIAL_FILE_MAIN;
            } else if (!onFile) {
                late[added++] = late[winner];
            }
            j = g;
        }
        late.resize(added);
        if (added > 0 && Reserve(count + (int32_t)added)) {
            // From the back: each row moves once.
            int32_t i = count - 1, k = count + (int32_t)added - 1;
            for (int32_t j = (int32_t)added - 1; j >= 0; --k) {
                if (i >= 0 && rows[i].nSerial > late[j].serial) {
                    rows[k] = rows[i--];
                } else {
                    SerialItem& row = rows[k];
                    row = SerialItem{};
                    row.nSerial = late[j].serial;
                    row.nFirst = late[j].first;
                    row.nLast = late[j].last;
                    row.bOnList = 1;
                    row.nFileKind = SERIAL_FILE_MAIN;
                    --j;
                }
            }
            count += (int32_t)added;
            entered = true;
        }
        std::sort(repeats->begin(), repeats->end(),
                  [](const LateRecord& a, const LateRecord& b) { return a.line < b.line; });
    }
    dds->nSerialMain = dds->nListCount = count;
    dds->nHighSerial = high;
    dds->bSerialUnordered = 0;
    if (any) {
        int32_t lo = 0, hi = count;
        while (lo < hi) {
            int32_t mid = lo + (hi - lo) / 2;
            if (rows[mid].nSerial < lastSerial)
                lo = mid + 1;
            else
                hi = mid;
        }
        dds->nSerialRow = lo;
    }
    if (entered) dds->nListPos = count;
    Unlock();
    // The index keeps the room it would have grown to one record at a time.
    int32_t fits = SerialIndexCapacity(startAlloc, count);
    if (dds->hglbSerialMain != nullptr && fits > 0 && fits < dds->nSerialMainAlloc) {
        HGLOBAL h = GlobalReAlloc(dds->hglbSerialMain, (SIZE_T)fits * sizeof(SerialItem), GMEM_MOVEABLE);
        if (h != nullptr) {
            dds->hglbSerialMain = h;
            dds->nSerialMainAlloc = fits;
        }
    }
}

// Touches the pages of index rows ahead of the scan on threads of their own, so that the system provides
// them while the scan reads. A compare-exchange of a word with itself leaves what the scan may have
// written there as it is.
class RowToucher {
  public:
    ~RowToucher() { Stop(); }
    // The pages of [from, end), from beyond the rows written so far.
    void Start(char* from, char* end) {
        Stop();
        next_.store((((uintptr_t)from + kPage - 1) & ~(uintptr_t)(kPage - 1)));
        end_ = end;
        stop_.store(false);
        // First uses of pages are served side by side: a few threads, while the scan goes on.
        for (HANDLE& t : threads_)
            t = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // Waits for the threads to end (before the rows move or go).
    void Stop() {
        stop_.store(true);
        for (HANDLE& t : threads_) {
            if (t == nullptr) continue;
            WaitForSingleObject(t, INFINITE);
            CloseHandle(t);
            t = nullptr;
        }
    }
    void Written(char* upTo) { written_.store(upTo, std::memory_order_relaxed); }

  private:
    static const size_t kPage = 4096;
    static const size_t kChunk = 16 * kPage;
    static DWORD WINAPI Run(void* self) {
        ((RowToucher*)self)->Touch();
        return 0;
    }
    void Touch() {
        while (!stop_.load(std::memory_order_relaxed)) {
            char* at = (char*)next_.fetch_add(kChunk);
            if (at >= end_) break;
            char* stop = at + kChunk < end_ ? at + kChunk : end_;
            // Well ahead of the scan: a page it is writing gains nothing.
            char* floor = written_.load(std::memory_order_relaxed) + 64 * kPage;
            if (at < floor) at = (char*)(((uintptr_t)floor + kPage - 1) & ~(uintptr_t)(kPage - 1));
            for (; at < stop && !stop_.load(std::memory_order_relaxed); at += kPage)
                InterlockedCompareExchange((volatile LONG*)at, 0, 0);
        }
    }

    HANDLE threads_[3] = {};
    char* end_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<uintptr_t> next_{0};
    std::atomic<char*> written_{nullptr};
};

// Only an index of some size is worth a thread.
void TouchRows(RowToucher* t, char* from, char* end) {
    if (t != nullptr && end - from >= (1 << 20)) t->Start(from, end);
}
void StopTouching(RowToucher* t) {
    if (t != nullptr) t->Stop();
}

struct Scan {
    HWND hwnd;
    DDS* dds;
    std::string report;
    bool worth = false;
    bool cards = false; // card layout with a card-number field
    bool layoutCards = false;
    long line = 0;
    int64_t prevSerial = 0;
    bool havePrev = false;
    bool pending = false;
    SerialItem key = {};
    // Cards seen in the pending record: seen[c] == seenMark.
    uint32_t seen[1000] = {};
    uint32_t seenMark = 1;
    std::vector<int> needed;              // cards in use by every record
    int serialFirst = 0, serialWidth = 0; // the serial field (at most 32 characters)
    int cardFirst = 0, cardWidth = 0;     // the card-number field (at most 128)
    int64_t runningSerial = 0;
    int minLine = 0;
    bool plain = false; // ASCII, no cards, a serial field of 1 to 9 columns
    int64_t wasted = 0;
    IndexBuild index;
    MainCalls calls;
    long pendingLine = 0;    // the pending record's last line
    uint32_t started = 0;    // records begun
    bool torn = false;       // the pending record holds the file's last line, which has no line end
    SerialItem lastKey = {}; // the last record entered in the index
    long faults = 0;
    std::string firstFault;
    size_t firstFaultAt = 0; // where the first fault line starts in the report
    int maxLine = 0;         // the longest line a record has (0: no limit)
    int plainMax = INT32_MAX;
    // A line longer than a piece, read on through the pieces after the one it began in (longAt >= 0).
    int32_t longAt = -1;
    int64_t longBytes = 0;

    void Line(const char* text) {
        report += text;
        report += "\r\n";
    }
    // Every fault line is written: one mending a damaged file needs them all.
    void Fault(const char* text) {
        if (faults++ == 0) {
            firstFault = text;
            firstFaultAt = report.size();
        }
        Line(text);
        worth = true;
    }
    bool Seen(int card) const { return seen[card] == seenMark; }
    void ClearSeen() {
        if (++seenMark == 0) {
            memset(seen, 0, sizeof seen);
            seenMark = 1;
        }
    }
};

// lineNo: the line reported for the record, the line before the one that ends it.
inline void FinishPending(Scan& s, long lineNo) {
    if (!s.pending) return;
    char text[200];
    bool missing = false;
    if (s.cards) {
        for (int c : s.needed) {
            if (!s.Seen(c)) {
                snprintf(text, sizeof text, "Serial %lld at line %ld is missing card %d",
                         (long long)s.key.nSerial, lineNo, c);
                s.Fault(text);
                missing = true;
            }
        }
    }
    // A record whose last line has no end was cut short in its write: reported, never indexed.
    if (!s.torn) {
        s.index.Enter(s.key, lineNo, s.report.size(), missing ? 2 : 0);
        s.lastKey = s.key;
    }
    s.pending = false;
}

// The serial and card of a line; false (with its report line written) for a line that counts for no card.
bool LineSerial(Scan& s, const char* line, int length, int64_t* serial, int* card) {
    DDS* dds = s.dds;
    char text[400];
    if (s.serialWidth > 0) {
        int width = s.serialWidth;
        int first = s.serialFirst;
        bool ok;
        int from = first - 1, to = first - 1 + width < length ? first - 1 + width : length;
        if (dds->bAsciiData)
            ok = first > 0 && to > from && ParseSpan(line + from, to - from, serial);
        else
            ok = ParseFieldNumber(LineFieldText(dds, line, length, first, width), serial);
        if (!ok || *serial <= 0) {
            // The field as read, also when it is a number below 1.
            std::string field;
            if (!dds->bAsciiData) {
                field = LineFieldText(dds, line, length, first, width);
            } else if (first > 0 && to > from) {
                field.assign(line + from, to - from);
                for (char& c : field)
                    if (c == 0) c = ' ';
            }
            snprintf(text, sizeof text, "Faulty serial [%s] ignored at line %ld", field.c_str(), s.line);
            s.Fault(text);
            return false;
        }
    } else {
        *serial = ++s.runningSerial;
    }
    *card = 2;
    if (s.cards) {
        int width = s.cardWidth;
        int first = s.cardFirst;
        int64_t number = 0;
        bool ok;
        if (dds->bAsciiData) {
            int from = first - 1, to = first - 1 + width < length ? first - 1 + width : length;
            ok = first > 0 && to > from && ParseSpan(line + from, to - from, &number);
        } else {
            ok = ParseFieldNumber(LineFieldText(dds, line, length, first, width), &number);
        }
        if (!ok) number = 0;
        if (number < 1 || number > 999 || lpads->nCardType[number - 1] == CARD_UNDEFINED) {
            snprintf(text, sizeof text, "Faulty card %d for serial %lld ignored at line %ld", (int)number,
                     (long long)*serial, s.line);
            s.Fault(text);
            return false;
        }
        *card = (int)number;
    }
    return true;
}

// The serial as the box's step, when the box shows one now.
__attribute__((noinline)) void ShowSerial(int64_t serial) {
    char text[24];
    char* at = text + sizeof text;
    *--at = 0;
    uint64_t x = serial < 0 ? 0 - (uint64_t)serial : (uint64_t)serial;
    do
        *--at = (char)('0' + x % 10);
    while ((x /= 10) != 0);
    if (serial < 0) *--at = '-';
    RebuildBoxEntry(at);
}

// One line of the file, its ending not included in length; `torn`: the file's last line, without its end.
// A line that begins a record: the pending record is finished and this one becomes pending.
inline void StartRecord(Scan& s, int64_t serial, int32_t offset, int32_t end, bool torn, int card) {
    // The record before a cut line is whole: only the record the cut line belongs to is incomplete.
    FinishPending(s, s.line - 1);
    s.torn = torn;
    s.ClearSeen();
    s.key = SerialItem{};
    s.key.nSerial = serial;
    s.key.nFirst = offset;
    s.key.nLast = end;
    s.key.nFileKind = SERIAL_FILE_MAIN;
    s.pending = true;
    s.pendingLine = s.line;
    s.prevSerial = serial;
    ++s.started;
    s.seen[card] = s.seenMark;
}

// A line longer than any record (its text past a record's length not blank) holds no record: reported with
// its number and length and left out of the index; the record before it ends there.
void LongLine(Scan& s, int32_t offset, int64_t length) {
    FinishPending(s, s.line - 1);
    char text[200];
    snprintf(text, sizeof text,
             "Line %ld at offset %ld is %lld bytes long, longer than a record (%d) - not indexed", s.line,
             (long)offset, (long long)length, s.maxLine);
    s.Fault(text);
}

void TakeLine(Scan& s, const char* line, int length, int32_t offset, int32_t end, bool torn) {
    s.line++;
    if (length < s.dds->nMinLine || AllBlank(line, length)) {
        s.wasted += end - offset + 1;
        return;
    }
    if (s.maxLine > 0 && length > s.maxLine && !AllBlank(line + s.maxLine, length - s.maxLine)) {
        LongLine(s, offset, length);
        return;
    }
    int64_t serial;
    int card;
    if (!LineSerial(s, line, length, &serial, &card)) return;
    if (s.pending && serial == s.prevSerial && !(card == 2 && s.Seen(2))) {
        if (s.Seen(card)) {
            char text[200];
            snprintf(text, sizeof text, "Duplicate card %d for serial %lld at line %ld - previous ignored",
                     card, (long long)serial, s.line);
            s.Fault(text);
        }
        s.key.nLast = end;
        s.pendingLine = s.line;
        s.seen[card] = s.seenMark;
        if (torn) s.torn = true;
        return;
    }
    StartRecord(s, serial, offset, end, torn, card);
}

// The serial of the usual line of a file without cards: a serial field of digits only, above zero, in a
// line not shorter than the minimum. False for any other line.
// limit: where the piece's bytes end (at least 8 past the field's first are read at once when there).
inline bool PlainSerial(const Scan& s, const char* line, int length, const char* limit, uint32_t* serial) {
    if (length < s.minLine || length > s.plainMax) return false;
    int from = s.serialFirst - 1;
    int to = from + s.serialWidth < length ? from + s.serialWidth : length;
    if (to <= from) return false;
    uint32_t v = 0;
    const int k = to - from;
    if (k <= 8 && limit - (line + from) >= 8) {
#if defined(__i386__)
        // Eight bytes at once, as two 32-bit halves (64-bit arithmetic takes several instructions here):
        // the field's k characters moved up, '0's before them.
        uint32_t lo, hi;
        memcpy(&lo, line + from, 4);
        memcpy(&hi, line + from + 4, 4);
        const int b = 8 * (8 - k);
        if (b >= 32) {
            hi = b == 32 ? lo : lo << (b - 32) | 0x30303030u >> (64 - b);
            lo = 0x30303030u;
        } else if (b > 0) {
            hi = hi << b | lo >> (32 - b);
            lo = lo << b | 0x30303030u >> (32 - b);
        }
        const uint32_t m = 0xF0F0F0F0u, z = 0x30303030u, six = 0x06060606u;
        if ((((lo & m) ^ z) | ((hi & m) ^ z) | (((lo + six) & m) ^ z) | (((hi + six) & m) ^ z)) != 0)
            return false;
        lo -= z;
        hi -= z;
        lo = (lo * 10 + (lo >> 8)) & 0x00FF00FFu;
        hi = (hi * 10 + (hi >> 8)) & 0x00FF00FFu;
        lo = (lo * 100 + (lo >> 16)) & 0xFFFFu;
        hi = (hi * 100 + (hi >> 16)) & 0xFFFFu;
        v = lo * 10000 + hi;
#else
        // Eight bytes at once: the field's k characters moved up, '0's before them.
        uint64_t w;
        memcpy(&w, line + from, 8);
        if (k < 8) w = w << (8 * (8 - k)) | 0x3030303030303030ull >> (8 * k);
        if ((w & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
            ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull)
            return false;
        w -= 0x3030303030303030ull;
        w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
        w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
        w = w * 10000 + (w >> 32);
        v = (uint32_t)w;
#endif
    } else {
        for (int i = from; i < to; ++i) {
            unsigned d = (unsigned char)line[i] - (unsigned)'0';
            if (d > 9) return false;
            v = v * 10 + d;
        }
    }
    *serial = v;
    return v != 0;
}

// TakeLine for the usual line of a file without cards: ended by CR LF or LF, a serial field of digits
// only above zero. False, with nothing done, for any other line.
inline bool TakePlainLine(Scan& s, const char* line, int length, int32_t offset, int32_t end,
                          const char* limit) {
    uint32_t v;
    if (!PlainSerial(s, line, length, limit, &v)) return false;
    s.line++;
    StartRecord(s, v, offset, end, false, 2);
    return true;
}

// A usual line found ahead of the scan: its serial and where the next line starts in the piece.
struct PlainLine {
    uint32_t serial;
    int32_t next;
};

// A part of a piece whose lines are found ahead of the scan: its bounds, where the lines found end,
// how many there are and whether their serials rise.
struct LinesAheadPart {
    int from = 0, to = 0, at = 0, count = 0;
    bool rising = false; // the lines' serials rise
};

#if defined(__SSE2__) || defined(__i386__)
// An index row as Enter makes it, written past the cache (see PutRow), where the processor has SSE2.
SSE2_CODE inline __attribute__((always_inline)) void StreamRow(int* at, uint64_t serial, int32_t first,
                                                               int32_t last) {
    _mm_stream_si32(at, (int)(uint32_t)serial);
    _mm_stream_si32(at + 1, (int)(uint32_t)(serial >> 32));
    _mm_stream_si32(at + 2, 0);
    _mm_stream_si32(at + 3, 0);
    _mm_stream_si32(at + 4, first);
    _mm_stream_si32(at + 5, last);
    _mm_stream_si32(at + 6, 1);
    _mm_stream_si32(at + 7, SERIAL_FILE_MAIN);
    _mm_stream_si32(at + 8, 0);
    _mm_stream_si32(at + 9, 0);
}
#endif

// TakePlainLine's records over many lines, with the state they change kept at hand: while the pending
// record's serial is above every serial entered, it is put at the end of the rows; any other goes the
// usual way (StartRecord).
class PlainRun {
  public:
    explicit PlainRun(Scan& s) : s_(s) { Load(); }
    ~PlainRun() { Store(); }
#if defined(__SSE2__) || defined(__i386__)
    // The usual line of serial `serial` from file offset first to last (its ending included); where the
    // processor has SSE2.
    SSE2_CODE inline __attribute__((always_inline)) void Take(uint32_t serial, int32_t first, int32_t last) {
        if (serial_ > high_ && count_ < room_) {
            // The pending record's row, as Enter makes it.
            StreamRow((int*)(rows_ + count_++), (uint64_t)serial_, first_, last_);
            high_ = serial_;
            enteredFirst_ = first_;
            enteredLast_ = last_;
            serial_ = serial;
            first_ = first;
            last_ = last;
            ++started_;
            return;
        }
        Slow(serial, first, last);
    }
    // Takes n usual lines from the piece's pos on whose serials rise, from above the pending record's:
    // all rows at the end, when there is room for them. False, with nothing done, for any other lines.
    SSE2_CODE inline __attribute__((always_inline)) bool TakeRising(const PlainLine* lines, int n,
                                                                    int32_t offset, int* pos) {
        if (n <= 0 || serial_ <= high_ || (int64_t)lines[0].serial <= serial_ || n > room_ - count_)
            return false;
        int* at = (int*)(rows_ + count_);
        uint32_t serial = (uint32_t)serial_; // below the lines' serials
        int32_t first = first_, last = last_;
        int32_t from = offset + *pos;
        uint32_t started = started_;
        for (int i = 0; i < n; ++i, at += 10) {
            StreamRow(at, serial, first, last);
            serial = lines[i].serial;
            first = from;
            last = offset + lines[i].next - 1;
            from = last + 1;
            ++started;
        }
        // The last row put: the pending record's, or the line before the last.
        if (n >= 2) {
            high_ = lines[n - 2].serial;
            enteredFirst_ = offset + (n >= 3 ? lines[n - 3].next : *pos);
            enteredLast_ = offset + lines[n - 2].next - 1;
        } else {
            high_ = serial_;
            enteredFirst_ = first_;
            enteredLast_ = last_;
        }
        count_ += n;
        serial_ = serial;
        first_ = first;
        last_ = last;
        started_ = started;
        *pos = lines[n - 1].next;
        return true;
    }
#endif

  private:
    __attribute__((noinline)) void Slow(uint32_t serial, int32_t first, int32_t last) {
        Store();
        s_.line++;
        StartRecord(s_, serial, first, last, false, 2);
        Load();
    }
    void Load() {
        IndexBuild& x = s_.index;
        rows_ = x.rows;
        // Rows go at the end while a whole record is pending (its key as StartRecord makes it).
        room_ = rows_ != nullptr && s_.pending && !s_.torn ? x.dds->nSerialMainAlloc : 0;
        count_ = start_ = x.count;
        high_ = x.high;
        serial_ = s_.key.nSerial;
        first_ = s_.key.nFirst;
        last_ = s_.key.nLast;
        started_ = s_.started;
    }
    // As StartRecord and FinishPending leave them after the last line taken.
    void Store() {
        if (count_ == start_) return;
        IndexBuild& x = s_.index;
        const int32_t taken = count_ - start_;
        x.count = count_;
        x.high = x.lastSerial = high_;
        x.entered = x.any = true;
        s_.lastKey = s_.key;
        s_.lastKey.nSerial = high_;
        s_.lastKey.nFirst = enteredFirst_;
        s_.lastKey.nLast = enteredLast_;
        s_.key.nSerial = s_.prevSerial = serial_;
        s_.key.nFirst = first_;
        s_.key.nLast = last_;
        s_.line += taken;
        s_.pendingLine = s_.line;
        s_.started = started_;
        start_ = count_;
    }

    Scan& s_;
    SerialItem* rows_;
    int32_t room_, count_, start_;
    int64_t high_;
    int64_t serial_; // the pending record
    int32_t first_, last_;
    int32_t enteredFirst_ = 0, enteredLast_ = 0; // the last row put
    uint32_t started_;
};

#if defined(__SSE2__) || defined(__i386__)
// Where the usual line at start ends in the piece [.., end): the start of the next line, or -1 for any
// other line (no CR LF or LF inside the piece, a byte 0 or a lone CR first). *e: its first CR or LF.
SSE2_CODE inline __attribute__((always_inline)) int PlainLineEnd(const char* buf, const char* start,
                                                                 const char* end, const char** e) {
    const char* p = start;
    for (; end - p >= 16; p += 16) {
        unsigned m = LineEndBits<true>(_mm_loadu_si128((const __m128i*)p));
        if (m != 0) {
            p += __builtin_ctz(m);
            goto found;
        }
    }
    while (p < end && *p != '\r' && *p != '\n' && *p != 0)
        ++p;
found:
    *e = p;
    if (p < end && *p == '\n') return (int)(p - buf) + 1;
    if (end - p > 2 && p[0] == '\r' && p[1] == '\n') return (int)(p - buf) + 2;
    return -1;
}

// TakePlainLine over the lines from pos on, up to stop, while they are usual lines, in one pass. Returns
// where it stopped: at the first other line, left to the usual way, or at stop.
SSE2_CODE inline __attribute__((always_inline)) int
TakeUsualLines(const Scan& s, PlainRun& run, const char* buf, int n, int32_t offset, int pos, int stop) {
    const char* const end = buf + n;
    while (pos < stop) {
        const char* e;
        int next = PlainLineEnd(buf, buf + pos, end, &e);
        uint32_t serial;
        if (next < 0 || !PlainSerial(s, buf + pos, (int)(e - buf) - pos, end, &serial)) break;
        run.Take(serial, offset + pos, offset + next - 1);
        pos = next;
    }
    return pos;
}

// The same up to the piece's end.
SSE2_ENTRY int TakePlainLines(Scan& s, const char* buf, int n, int32_t offset, int pos) {
    PlainRun run(s);
    return TakeUsualLines(s, run, buf, n, offset, pos, n);
}

// The usual lines of a part of a piece of n bytes, from part->from to part->to (a line start), found
// ahead of the scan: at most room of them into lines. Returns how many; sets part->at, where they end
// (before part->to at another line), and part->rising.
SSE2_ENTRY int PlainLinesAhead(const Scan& s, const char* buf, int n, PlainLine* lines, int room,
                               LinesAheadPart* part) {
    const char* const end = buf + n;
    int pos = part->from;
    const int stop = part->to;
    int count = 0;
    uint32_t before = 0;
    bool up = true;
    while (pos < stop && count < room) {
        const char* e;
        int next = PlainLineEnd(buf, buf + pos, end, &e);
        uint32_t serial;
        if (next < 0 || !PlainSerial(s, buf + pos, (int)(e - buf) - pos, end, &serial)) break;
        up = up && serial > before;
        before = serial;
        lines[count].serial = serial;
        lines[count].next = next;
        ++count;
        pos = next;
    }
    part->at = pos;
    part->rising = up;
    return count;
}
#endif

} // namespace

long SerialScanFaults(DDS* dds, std::string* first) {
    const RecordsState* state = RecordsOf(dds);
    if (first != nullptr) *first = state->scanFirstFault;
    return state->nScanFaults;
}

namespace {

// The line at pos: its length without the ending, and where the next starts (-1: it may go on in the
// next piece). With zeros, the line's zero bytes are made blanks on the way and *zeros says so.
template <bool Zeros>
inline int NextLine(char* buf, int n, int pos, bool lastPiece, int* length, bool* unended, bool* zeros) {
    const char* start = buf + pos;
    const char* e;
    if (Zeros) {
        e = LineEndOrZero(start, buf + n);
        while (e < buf + n && *e == 0) {
            *zeros = true;
            buf[e - buf] = ' ';
            e = LineEndOrZero(e + 1, buf + n);
        }
    } else {
        e = LineEnd(start, buf + n);
    }
    *unended = false;
    *length = (int)(e - start);
    // A lone LF ends a line too.
    if (e < buf + n && *e == '\n') return (int)(e - buf) + 1;
    if (e < buf + n) {
        while (e < buf + n && *e == '\r')
            ++e;
        if (e < buf + n && *e == '\n') ++e;
        // The ending may go on in the next piece.
        if (e == buf + n && !lastPiece && pos > 0) return -1;
        return (int)(e - buf);
    }
    if (!lastPiece && pos > 0) return -1;
    *unended = true;
    return n;
}

// Where the scan of a full piece stops: past its last line that ends inside the piece, as the line loop
// finds it (a line whose end may go on is read again with the next piece); -1 when not found near the end.
int32_t PieceEnd(const char* buf, int n) {
    int low = n > 65536 ? n - 65536 : 0;
    int i = n - 1;
    while (i >= low && buf[i] != '\n')
        --i;
    if (i < low) return -1;
    if (i == n - 1) {
        if (n < 2 || buf[n - 2] != '\r') return n;
        // CR LF at the very end: its line starts past the CR or LF before its text.
        int t = n - 2;
        while (t > 0 && buf[t - 1] == '\r')
            --t;
        --t;
        while (t >= 0 && buf[t] != '\r' && buf[t] != '\n')
            --t;
        return t + 1 > 0 ? t + 1 : n;
    }
    // Past the last LF only lines ended by CRs are left.
    int at = i + 1;
    for (;;) {
        int j = at;
        while (j < n && buf[j] != '\r')
            ++j;
        while (j < n && buf[j] == '\r')
            ++j;
        if (j >= n) return at;
        at = j;
    }
}

std::atomic<int> g_findAfter{2};

// A thread kept from scan to scan, waiting between its jobs: a new thread takes Wine some milliseconds
// to start. Made on first use; never ended (the process's end ends it).
class KeptThread {
  public:
    // Runs fn(arg) on the thread; false when the thread cannot be had.
    bool Start(LPTHREAD_START_ROUTINE fn, void* arg) {
        if (thread_ == nullptr && !Make()) return false;
        fn_ = fn;
        arg_ = arg;
        ResetEvent(done_);
        SetEvent(wake_);
        return true;
    }
    // Set when the job has ended.
    HANDLE Done() const { return done_; }
    void Join() { WaitForSingleObject(done_, INFINITE); }

  private:
    bool Make() {
        if (wake_ == nullptr) wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (done_ == nullptr) done_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (wake_ == nullptr || done_ == nullptr) return false;
        thread_ = CreateThread(nullptr, 0, Loop, this, 0, nullptr);
        return thread_ != nullptr;
    }
    static DWORD WINAPI Loop(void* self) {
        KeptThread& t = *(KeptThread*)self;
        for (;;) {
            WaitForSingleObject(t.wake_, INFINITE);
            t.fn_(t.arg_);
            SetEvent(t.done_);
        }
    }
    HANDLE thread_ = nullptr, wake_ = nullptr, done_ = nullptr;
    LPTHREAD_START_ROUTINE fn_ = nullptr;
    void* arg_ = nullptr;
};

// The reading's, the scan's and the line finders' threads, used by the scan that holds the spare read
// buffers (below).
KeptThread g_readThread, g_scanThread, g_findThreads[2];
// Wakes a line finder that sleeps until the next piece is read; made with the finders.
HANDLE g_findWake[2];

// Reads the pieces ahead on a thread of its own while the scan takes the lines of the piece before, each
// from where the lines of the one before it end, with the same range lock, read and unlock as the scan's.
// The scan checks each piece's place; what was not done cleanly or in the right place it does again its
// own way, with its messages. In a file without cards, two threads of their own find the usual lines of
// the parts of the pieces read, in order, each part claimed by one finder; the scan claims a part no
// finder has begun and takes its lines itself, and waits for one a finder is at.
class PieceReader {
  public:
    static const int kSlots = 4;
    static const int kFinders = sizeof g_findThreads / sizeof g_findThreads[0];
    static const int kParts = 4;
    static const int kPartLines = 8192;
    struct Piece {
        bool locked = false, read = false, unlocked = false;
        int32_t offset = 0;
        DWORD got = 0;
    };
    // The usual lines found in [from, to) of a piece: count of them, ending at `at`.
    using Part = LinesAheadPart;
    ~PieceReader() { Halt(); }
    // Buffers of DATA_READ_SIZE bytes, one a slot; room for kSlots * kParts * kPartLines lines found
    // ahead, or null.
    void Use(HANDLE file, char* const* buffers, PlainLine* lines) {
        file_ = file;
        for (int i = 0; i < kSlots; ++i)
            buffers_[i] = buffers[i];
        lines_ = lines;
    }
    char* Buffer(uint32_t slot) const { return buffers_[slot % kSlots]; }
    bool Running() const { return running_; }
    // Reads on from the offset into slot `slot` and on, while the scan takes the slot before (none before
    // slot 0); with `scan`, its usual lines are found too once the scan falls behind the reading.
    bool Begin(int32_t offset, uint32_t slot, const Scan* scan) {
        offset_ = offset;
        produced_.store(slot);
        released_.store(slot > 0 ? slot - 1 : 0);
        first_ = slot;
        taken_.store(slot - 1);
        behind_ = 0;
        scan_ = nullptr;
        finding_.store(false);
#if defined(__SSE2__) || defined(__i386__)
        if (scan != nullptr && lines_ != nullptr && g_sse2) {
            scan_ = scan;
            for (auto& parts : claims_)
                for (auto& claim : parts)
                    claim.store(0);
        }
#endif
        ended_.store(false);
        halt_.store(false);
        running_ = g_readThread.Start(Run, this);
        if (!running_) return false;
        if (scan_ != nullptr && g_findAfter.load() <= 0) StartFinding();
        return true;
    }
    bool Finding() const {
        return finding_.load(std::memory_order_acquire);
    }
    // Waits for slot `slot`: false when the reader stopped before it.
    bool Take(uint32_t slot, Piece* piece) {
        Wait([&] {
            return produced_.load(std::memory_order_acquire) > slot || ended_.load(std::memory_order_acquire);
        });
        if (produced_.load(std::memory_order_acquire) <= slot) return false;
        *piece = pieces_[slot % kSlots];
        taken_.store(slot, std::memory_order_release);
        return true;
    }
    // Part j of the slot's piece, found by a finder (waited for while one is at it); null when the scan
    // is to take its lines itself.
    const Part* Claim(uint32_t slot, int j) {
        std::atomic<uint32_t>& claim = claims_[slot % kSlots][j];
        const uint32_t tag = Tag(slot);
        uint32_t v = claim.load(std::memory_order_acquire);
        for (int spins = 0;; ++spins) {
            if ((v & ~kState) == tag) {
                if ((v & kState) == kFound) return &parts_[slot % kSlots][j];
                if ((v & kState) != kFinding) return nullptr;
                if (spins < 512)
                    YieldProcessor();
                else
                    SwitchToThread();
                v = claim.load(std::memory_order_acquire);
                continue;
            }
            // A finder still at the part of a piece before, which nobody took: left to it.
            if ((v & kState) == kFinding) return nullptr;
            if (claim.compare_exchange_weak(v, tag | kScans, std::memory_order_acq_rel)) return nullptr;
        }
    }
    const PlainLine* LinesOf(uint32_t slot, int j) const {
        return lines_ + ((size_t)(slot % kSlots) * kParts + j) * kPartLines;
    }
    void Release(uint32_t slot) {
        if (running_) released_.store(slot + 1, std::memory_order_release);
    }
    // Stops the thread; the pieces read from slot `from` on that are not taken are given.
    void Halt(uint32_t from = 0, std::vector<Piece>* left = nullptr) {
        if (!running_) return;
        halt_.store(true);
        g_readThread.Join();
        running_ = false;
        for (int j = 0; j < kFinders; ++j)
            if (finders_[j]) {
                SetEvent(g_findWake[j]);
                g_findThreads[j].Join();
            }
        for (bool& on : finders_)
            on = false;
        for (uint32_t k = from, end = produced_.load(); left != nullptr && k < end; ++k)
            left->push_back(pieces_[k % kSlots]);
    }

  private:
    // A hand-over every fraction of a millisecond: spun for, then yielded for; a long wait (the scan
    // held up by a box) sleeps, so no core is kept busy.
    template <typename F> static void Wait(F ready) {
        for (int spins = 0; !ready(); ++spins) {
            if (spins < 512)
                YieldProcessor();
            else if (spins < 512 + 50000)
                SwitchToThread();
            else
                Sleep(1);
        }
    }
    static DWORD WINAPI Run(void* self) {
        ((PieceReader*)self)->ReadOn();
        return 0;
    }
    struct FinderOf {
        PieceReader* reader;
        int part;
    };
    static DWORD WINAPI FindRun(void* of) {
        ((FinderOf*)of)->reader->FindOn(((FinderOf*)of)->part);
        return 0;
    }

  public:
    // Where part j of a piece of n bytes begins: past the first LF from its share of the bytes on (an LF
    // always ends a line).
    static int PartStart(const char* buf, int n, int j) {
        if (j <= 0) return 0;
        if (j >= kParts) return n;
        int at = (int)((int64_t)n * j / kParts);
        const char* lf = (const char*)memchr(buf + at, '\n', (size_t)(n - at));
        return lf != nullptr ? (int)(lf - buf) + 1 : n;
    }

  private:
    // A part's claim: the piece's tag, and who has it.
    enum : uint32_t { kFinding = 1, kFound = 2, kScans = 3, kState = 3 };
    static uint32_t Tag(uint32_t slot) {
        return (slot + 1) << 2;
    }
    // The reading waits for the scan to give a slot back. A scan that keeps up with its reading (each
    // read takes server calls for its range lock) has no use for finders, which would only take cores from
    // it; after g_findAfter waits of a scan under way they are started, for the parts it has not reached.
    void Behind() {
        if (scan_ == nullptr || finding_.load(std::memory_order_relaxed)) return;
        if (taken_.load(std::memory_order_acquire) + 1 == first_) return; // its box is being made
        if (++behind_ >= g_findAfter.load(std::memory_order_relaxed)) StartFinding();
    }
    void StartFinding() {
        // A finder already at work (another failed to start, and this is asked again) is left to it.
        for (int j = 0; j < kFinders; ++j) {
            if (finders_[j]) continue;
            if (g_findWake[j] == nullptr) g_findWake[j] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            if (g_findWake[j] == nullptr) break;
            finderOf_[j] = {this, j};
            finders_[j] = g_findThreads[j].Start(FindRun, &finderOf_[j]);
        }
        finding_.store(finders_[0], std::memory_order_release);
    }
    // Finder f: finds the usual lines of the parts no one has claimed, piece by piece, until the reading
    // ends.
    void FindOn(int f) {
        if (f < 0 || f >= kFinders) return;
        for (uint32_t k = first_;; ++k) {
            // Pieces the scan has passed are not looked at. Before it begins one, taken_ is first_ - 1 (for
            // slot 0 the highest number): the slots are compared by their difference.
            const uint32_t at = taken_.load(std::memory_order_acquire);
            if ((int32_t)(k - at) < 0 && at + 1 != first_) k = at;
            if (!WaitRead(f, k)) break;
            const int n = (int)got_[k % kSlots].load(std::memory_order_relaxed);
            for (int j = 0; j < kParts && n > 0; ++j) {
                std::atomic<uint32_t>& claim = claims_[k % kSlots][j];
                uint32_t v = claim.load(std::memory_order_acquire);
                if ((v & ~kState) == Tag(k) || (v & kState) == kFinding) continue;
                if (!claim.compare_exchange_strong(v, Tag(k) | kFinding, std::memory_order_acq_rel)) continue;
                Part& part = parts_[k % kSlots][j];
                part = Part{};
#if defined(__SSE2__) || defined(__i386__)
                // A part of a piece the scan passed meanwhile (its slot read again) finds lines nobody takes.
                const char* buf = buffers_[k % kSlots];
                part.from = PartStart(buf, n, j);
                part.to = PartStart(buf, n, j + 1);
                part.count = PlainLinesAhead(*scan_, buf, n, LinesAt(k, j), kPartLines, &part);
#endif
                claim.store(Tag(k) | kFound, std::memory_order_release);
            }
        }
    }
    // Waits for piece k to be read, asleep once the wait is long; false when the reading ends before it.
    bool WaitRead(int f, uint32_t k) {
        auto ready = [&] {
            return halt_.load() || produced_.load(std::memory_order_acquire) > k ||
                   ended_.load(std::memory_order_acquire);
        };
        for (int spins = 0; !ready(); ++spins) {
            if (spins < 512) {
                YieldProcessor();
            } else if (spins < 512 + 64) {
                SwitchToThread();
            } else {
                asleep_[f].store(true);
                if (!ready()) WaitForSingleObject(g_findWake[f], 1);
                asleep_[f].store(false);
            }
        }
        return !halt_.load() && produced_.load(std::memory_order_acquire) > k;
    }
    PlainLine* LinesAt(uint32_t slot, int j) {
        return lines_ + ((size_t)(slot % kSlots) * kParts + j) * kPartLines;
    }
    void ReadOn() {
        int32_t offset = offset_;
        for (;;) {
            uint32_t slot = produced_.load(std::memory_order_relaxed);
            auto free = [&] { return slot < released_.load(std::memory_order_acquire) + kSlots; };
            if (!free()) Behind();
            Wait([&] { return halt_.load() || free(); });
            if (halt_.load()) break;
            Piece& piece = pieces_[slot % kSlots];
            char* into = buffers_[slot % kSlots];
            piece = Piece{};
            piece.offset = offset;
            piece.locked = LockFile(file_, (DWORD)offset, 0, SCAN_PIECE, 0) != 0;
            if (piece.locked) {
                LARGE_INTEGER at;
                at.QuadPart = offset;
                piece.read = SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) &&
                             ReadFile(file_, into, SCAN_PIECE, &piece.got, nullptr);
                piece.unlocked = UnlockFile(file_, (DWORD)offset, 0, SCAN_PIECE, 0) != 0;
            }
            // Where the next piece begins, found before the scan may change this one (its zero bytes).
            int32_t stop = piece.read && piece.unlocked && piece.got == (DWORD)SCAN_PIECE
                               ? PieceEnd(into, (int)piece.got)
                               : -1;
            got_[slot % kSlots].store(piece.read ? piece.got : 0, std::memory_order_relaxed);
            produced_.store(slot + 1, std::memory_order_release);
            WakeFinders();
            if (stop <= 0) break;
            offset += stop;
        }
        ended_.store(true, std::memory_order_release);
        WakeFinders();
    }
    void WakeFinders() {
        for (int f = 0; f < kFinders; ++f)
            if (asleep_[f].load() && asleep_[f].exchange(false)) SetEvent(g_findWake[f]);
    }

    bool running_ = false; // on g_readThread
    HANDLE file_ = INVALID_HANDLE_VALUE;
    char* buffers_[kSlots] = {};
    Piece pieces_[kSlots];
    PlainLine* lines_ = nullptr;
    const Scan* scan_ = nullptr;
    uint32_t first_ = 0;
    bool finders_[kFinders] = {}; // on g_findThreads, started by the reading's thread
    std::atomic<bool> asleep_[kFinders] = {};
    std::atomic<bool> finding_{false};
    int behind_ = 0;
    FinderOf finderOf_[kFinders] = {};
    Part parts_[kSlots][kParts];
    std::atomic<uint32_t> claims_[kSlots][kParts] = {};
    std::atomic<uint32_t> taken_{0};
    std::atomic<DWORD> got_[kSlots] = {};
    int32_t offset_ = 0;
    std::atomic<uint32_t> produced_{0}, released_{0};
    std::atomic<bool> ended_{false}, halt_{false};
};

// The read buffers beside DataRead, kept for the next scan; null while a scan uses them.
std::atomic<char*> g_spareRead{nullptr};
std::atomic<bool> g_spareMade{false};

// The buffers, then room for the lines found ahead.
const size_t kSpareLines = ((size_t)DATA_READ_SIZE * (PieceReader::kSlots - 1) + 7) / 8 * 8;
const size_t kSpareSize =
    kSpareLines + sizeof(PlainLine) * PieceReader::kSlots * PieceReader::kParts * PieceReader::kPartLines;

char* TakeSpareRead() {
    if (!g_spareMade.exchange(true)) return (char*)malloc(kSpareSize);
    return g_spareRead.exchange(nullptr);
}
void GiveSpareRead(char* p) {
    if (p != nullptr) g_spareRead.store(p);
}

} // namespace

int SerialScanFindAfter(int waits) {
    return g_findAfter.exchange(waits);
}

int LineInPiece(const char* buf, int n, int pos, bool lastPiece, int* length, bool* unended) {
    return NextLine<false>(const_cast<char*>(buf), n, pos, lastPiece, length, unended, nullptr);
}

bool LineAllBlank(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// The characters of columns first..first+width-1 of a line (ASCII or two-character column form).
std::string LineFieldText(const DDS* dds, const char* line, int length, int first, int width) {
    std::string out;
    if (width <= 0 || first <= 0) return out;
    if (dds->bAsciiData) {
        for (int c = first; c < first + width && c <= length; ++c)
            out += line[c - 1];
        return out;
    }
    std::vector<uint16_t> words(width, PUNCH_BLANK_PAIR);
    for (int i = 0; i < width; ++i) {
        int at = 2 * (first - 1 + i);
        if (at + 1 < length) memcpy(&words[i], line + at, 2);
    }
    PunchFromPairs(lpads, words.data(), width);
    std::vector<char> chars(width + 1, 0);
    PunchToChars(lpads, words.data(), width, chars.data());
    out.assign(chars.data(), width);
    return out;
}

// A signed decimal number with blanks around; false for anything else.
bool ParseFieldNumber(const std::string& text, int64_t* value) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool minus = false;
    if (i < n && text[i] == '-') minus = true, ++i;
    size_t digits = 0;
    int64_t v = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (text[i] - '0');
        ++i, ++digits;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (digits == 0 || i != n) return false;
    *value = minus ? -v : v;
    return true;
}

namespace {

// The read buffer of the session, made on first use; false after message 102.
bool ScanBufferReady(HWND hwnd, DDS* dds) {
    if (dds->DataRead != nullptr) return true;
    dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    if (dds->DataRead != nullptr) return true;
    MessageShowText(hwnd, 102, "DataRead", MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// The scan's view of the project's record layout and of the session's serial list.
void ScanSetUp(Scan& s, HWND hwnd, DDS* dds) {
    s.hwnd = hwnd;
    s.dds = dds;
    s.layoutCards = lpads->cSwitch[11] != 'S';
    s.cards = s.layoutCards && lpads->nCardWidth > 0;
    for (int c = 1; c <= 999; ++c)
        if (lpads->nCardType[c - 1] == CARD_NEEDED) s.needed.push_back(c);
    s.serialFirst = lpads->nSerialLocation;
    s.serialWidth = lpads->nSerialWidth > 32 ? 32 : lpads->nSerialWidth;
    s.cardFirst = lpads->nCardLocation;
    s.cardWidth = lpads->nCardWidth > 128 ? 128 : lpads->nCardWidth;
    s.index.hwnd = hwnd;
    s.index.dds = dds;
    s.index.calls = &s.calls;
    s.index.startAlloc = dds->nSerialMainAlloc;
    s.minLine = dds->nMinLine;
    // A record's line: a card, or the long record with every data location.
    int columns = s.layoutCards ? lpads->nRecordLength
                                : (dds->nColumnExtent > lpads->nRecordLength ? dds->nColumnExtent
                                                                             : lpads->nRecordLength);
    s.maxLine = columns > 0 ? columns * (dds->bAsciiData ? 1 : 2) : 0;
    s.plainMax = s.maxLine > 0 ? s.maxLine : INT32_MAX;
    s.plain = dds->bAsciiData && !s.cards && s.serialFirst > 0 && s.serialWidth > 0 && s.serialWidth <= 9;
}

// Reads the piece at the offset under its range lock, asking again after a failed read; false when
// the lock or the read failed (the operator has been told).
bool ReadPieceLocked(HWND hwnd, DDS* dds, int32_t offset, char* buf, DWORD* got) {
    if (LockDataRange(hwnd, dds, offset, offset + SCAN_PIECE - 1, 0) != 0) return false;
    bool failed = false;
    for (;;) {
        LARGE_INTEGER at;
        at.QuadPart = offset;
        if (!SetFilePointerEx(dds->hDataFile, at, nullptr, FILE_BEGIN)) {
            MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
            failed = true;
            break;
        }
        if (ReadFile(dds->hDataFile, buf, SCAN_PIECE, got, nullptr)) break;
        if (MessageShowFile(hwnd, MSG_FILE_READ, dds->szDataFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            failed = true;
            break;
        }
    }
    UnlockDataRange(hwnd, dds, offset, offset + SCAN_PIECE - 1);
    return !failed;
}

#if defined(__SSE2__) || defined(__i386__)
// The usual lines of the slot's piece, part by part: those a finder found, taken in order as TakePlainLine
// takes them, and those of the parts claimed by the scan. Returns where the usual way goes on.
SSE2_ENTRY int TakeLinesAhead(Scan& s, PieceReader& reader, uint32_t slot, const char* buf, int n,
                              int32_t offset) {
    PlainRun run(s);
    int pos = 0;
    for (int j = 0; j < PieceReader::kParts; ++j) {
        const int from = PieceReader::PartStart(buf, n, j), to = PieceReader::PartStart(buf, n, j + 1);
        if (pos != from) break;
        const PieceReader::Part* part = reader.Claim(slot, j);
        if (part != nullptr && part->from == from && part->to == to) {
            const PlainLine* lines = reader.LinesOf(slot, j);
            if (!part->rising || !run.TakeRising(lines, part->count, offset, &pos))
                for (int i = 0; i < part->count; ++i) {
                    run.Take(lines[i].serial, offset + pos, offset + lines[i].next - 1);
                    pos = lines[i].next;
                }
        }
        // The rest of a part past its finder's room, or not found.
        pos = TakeUsualLines(s, run, buf, n, offset, pos, to);
        if (pos != to) break;
    }
    return pos;
}
#endif

// Takes the lines of one piece of n bytes read at the offset from pos on; where the lines taken end (a
// line running past the piece waits for the next).
int TakePieceLines(Scan& s, char* buf, int n, int32_t offset, bool lastPiece, int pos) {
    // Zero bytes are read as blanks, and the lines that hold them are reported: no program writes them.
    const char* end = buf + n;
    const bool run = s.plain && g_sse2;
    if (s.longAt >= 0 && pos == 0) {
        // The rest of a line longer than a piece: up to its end, which may be pieces on.
        const char* e = LineEnd(buf, end);
        s.longBytes += e - buf;
        const char* q = e;
        while (q < end && *q == '\r')
            ++q;
        if (q < end && *q == '\n') ++q;
        if (e == end && !lastPiece) return n;
        // An ending of CRs up to the piece's end may go on in the next piece.
        if (q == end && !lastPiece && q[-1] != '\n' && e > buf) return (int)(e - buf);
        s.line++;
        LongLine(s, s.longAt, s.longBytes);
        s.longAt = -1;
        pos = (int)(q - buf);
    }
    while (pos < n) {
#if defined(__SSE2__) || defined(__i386__)
        if (run && (pos = TakePlainLines(s, buf, n, offset, pos)) >= n) break;
#endif
        const char* start = buf + pos;
        // The usual line: no zero byte, ended by CR LF or LF inside the piece.
        const char* e = LineEndOrZero(start, end);
        int next = -1;
        if (e < end && *e == '\n')
            next = (int)(e - buf) + 1;
        else if (end - e > 2 && e[0] == '\r' && e[1] == '\n')
            next = (int)(e - buf) + 2;
        if (next > 0) {
            int length = (int)(e - start);
            if (!s.plain || !TakePlainLine(s, start, length, offset + pos, offset + next - 1, end))
                TakeLine(s, start, length, offset + pos, offset + next - 1, false);
            pos = next;
            continue;
        }
        int length;
        bool unended, zeros = false;
        next = NextLine<true>(buf, n, pos, lastPiece, &length, &unended, &zeros);
        if (next < 0) break;
        if (unended && !lastPiece) {
            // A line that fills the piece: longer than any record, it is passed over to its end.
            s.longAt = offset + pos;
            s.longBytes = length;
            return n;
        }
        if (unended && lastPiece && !AllBlank(start, length)) {
            // The file's last line lacks its end: a write cut short, or a file from elsewhere.
            char text[160];
            snprintf(text, sizeof text,
                     "Line %ld at offset %ld has no line end (a write cut short?) - not indexed", s.line + 1,
                     (long)(offset + pos));
            s.Fault(text);
        }
        if (zeros) {
            char text[160];
            snprintf(text, sizeof text, "Line %ld at offset %ld holds zero bytes (read as blanks)",
                     s.line + 1, (long)(offset + pos));
            s.Fault(text);
        }
        TakeLine(s, start, length, offset + pos, offset + next - 1,
                 unended && lastPiece && !AllBlank(start, length));
        pos = next;
    }
    return pos;
}

#if defined(__SSE2__) || defined(__i386__)
// Drops a taken piece's bytes from every processor's cache. The reading writes a later piece into the
// same buffer, and a write to a line that another processor's cache still holds waits for that
// processor: the reading, the slowest of the scan's threads, then took up to twice as long.
SSE2_ENTRY void DropFromCaches(const char* p, int n) {
    for (int i = 0; i < n; i += 64)
        _mm_clflush(p + i);
    if (n > 0) _mm_clflush(p + n - 1);
}
#endif

// Whether the reading, the scan and the line finders may each run on a processor of its own. With fewer,
// the scan's own time counts and its pieces are not dropped from the caches.
bool ProcessorEach() {
    DWORD_PTR mine = 0, all = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &all)) return false;
    return __builtin_popcountll((unsigned long long)mine) >= 2 + PieceReader::kFinders;
}

// The reading ahead of a file of more than one piece, with its buffers beside DataRead: none for a
// smaller file or when the buffers cannot be had (the scan reads alone).
struct ReadAhead {
    PieceReader reader;
    char* spare = nullptr;
    ReadAhead(DDS* dds, int64_t size) {
        spare = size > SCAN_PIECE ? TakeSpareRead() : nullptr;
        if (spare == nullptr) return;
        char* buffers[PieceReader::kSlots];
        buffers[0] = dds->DataRead;
        for (int i = 1; i < PieceReader::kSlots; ++i)
            buffers[i] = spare + (size_t)DATA_READ_SIZE * (i - 1);
        reader.Use(dds->hDataFile, buffers, (PlainLine*)(void*)(spare + kSpareLines));
    }
    ~ReadAhead() {
        reader.Halt();
        GiveSpareRead(spare);
    }
};

// Reads the file piece by piece and takes its lines; 0, or -1 when a piece could not be read. The
// pieces ahead are read into the other buffers while the lines of one are taken; the reading may have
// begun at offset 0 already.
int ScanPieces(Scan& s, HWND hwnd, DDS* dds, int64_t size, ReadAhead& reading) {
    int result = 0;
    int32_t offset = 0;
    RowToucher toucher;
    s.index.toucher = &toucher;
    PieceReader& reader = reading.reader;
    char* const spare = reading.spare;
    std::vector<PieceReader::Piece> left;
    // Ranges the reader locked and could not unlock go the scan's way (its message).
    auto unlockLeft = [&] {
        for (const PieceReader::Piece& p : left)
            if (p.locked && !p.unlocked)
                s.calls.Call([&] { UnlockDataRange(hwnd, dds, p.offset, p.offset + SCAN_PIECE - 1); });
        left.clear();
    };
#if defined(__SSE2__) || defined(__i386__)
    const bool drop = spare != nullptr && g_sse2 && ProcessorEach();
#endif
    uint32_t slot = 0;
    for (;; ++slot) {
        char* buf = spare != nullptr ? reader.Buffer(slot) : dds->DataRead;
        PieceReader::Piece ahead;
        bool have = false;
        if (reader.Running()) {
            if (reader.Take(slot, &ahead) && ahead.offset == offset && ahead.locked && ahead.read) {
                have = true;
                if (!ahead.unlocked) {
                    left.push_back(ahead);
                    unlockLeft();
                }
            } else {
                reader.Halt(slot, &left);
                unlockLeft();
            }
        }
        DWORD got = have ? ahead.got : 0;
        bool read = have;
        if (!have) s.calls.Call([&] { read = ReadPieceLocked(hwnd, dds, offset, buf, &got); });
        if (!read) {
            result = -1;
            break;
        }
        if (got == 0) break;
        int n = (int)got;
        bool lastPiece = n < SCAN_PIECE;
        if (!lastPiece && spare != nullptr && !reader.Running()) {
            int32_t stop = PieceEnd(buf, n);
            if (stop > 0) reader.Begin(offset + stop, slot + 1, s.plain ? &s : nullptr);
        }
        int pos = 0;
#if defined(__SSE2__) || defined(__i386__)
        if (have && reader.Finding() && s.longAt < 0) pos = TakeLinesAhead(s, reader, slot, buf, n, offset);
#endif
        pos = TakePieceLines(s, buf, n, offset, lastPiece, pos);
        offset += pos;
        // The box shows the serial of the last record begun once a piece (at most every 100 ms).
        if (s.started > 0) s.calls.Progress(s.prevSerial);
        if (!s.index.estimated) s.index.Estimate(size, offset);
        if (s.index.rows != nullptr) toucher.Written((char*)(s.index.rows + s.index.count));
#if defined(__SSE2__) || defined(__i386__)
        if (drop && have) DropFromCaches(buf, n);
#endif
        reader.Release(slot);
        if (lastPiece && pos >= n) break;
    }
    reader.Halt(slot + 1, &left);
    unlockLeft();
    toucher.Stop();
    s.index.toucher = nullptr;
    return result;
}

// ScanPieces on a thread of its own, started before the box is made, so that the lines are taken while
// the box is made; this thread then serves its message boxes and progress until it ends.
class ScanWorker {
  public:
    ScanWorker(Scan& s, HWND hwnd, DDS* dds, int64_t size, ReadAhead& ahead)
        : s_(s), hwnd_(hwnd), dds_(dds), size_(size), ahead_(ahead) {}
    ~ScanWorker() { Join(); }
    // False when no thread could be had (the scan then runs here).
    bool Start() {
        if (!s_.calls.Open()) return false;
        running_ = g_scanThread.Start(Run, this);
        if (!running_) s_.calls.Close();
        return running_;
    }
    int Join() {
        if (!running_) return result_;
        s_.calls.Serve(g_scanThread.Done());
        g_scanThread.Join();
        running_ = false;
        s_.calls.Close();
        return result_;
    }

  private:
    static DWORD WINAPI Run(void* self) {
        ScanWorker& w = *(ScanWorker*)self;
        w.result_ = ScanPieces(w.s_, w.hwnd_, w.dds_, w.size_, w.ahead_);
        return 0;
    }
    Scan& s_;
    HWND hwnd_;
    DDS* dds_;
    int64_t size_;
    ReadAhead& ahead_;
    bool running_ = false; // on g_scanThread
    int result_ = -1;
};

// Puts the line of each repeated serial where its record was finished and counts them as faults.
void PlaceRepeats(Scan& s, const std::vector<LateRecord>& repeats) {
    std::string whole;
    whole.reserve(s.report.size() + repeats.size() * 64);
    size_t from = 0;
    char text[128];
    for (const LateRecord& mark : repeats) {
        const uint32_t reportAt = mark.ReportAt();
        whole.append(s.report, from, reportAt - from);
        from = reportAt;
        const int why = mark.Why();
        snprintf(text, sizeof text,
                 why == 1   ? "Duplicate serial %lld at line %ld without line end - ignored"
                 : why == 2 ? "Duplicate serial %lld at line %ld with a card missing - ignored"
                            : "Duplicate serial %lld at line %ld - earlier ignored",
                 (long long)mark.serial, (long)mark.line);
        if (&mark == &repeats.front() && (s.faults == 0 || reportAt <= s.firstFaultAt)) s.firstFault = text;
        whole += text;
        whole += "\r\n";
    }
    whole.append(s.report, from, std::string::npos);
    s.report.swap(whole);
    s.faults += (long)repeats.size();
    s.worth = true;
}

// Ends the report with the totals and writes it; a report not worth keeping is deleted.
void WriteScanReport(Scan& s, DDS* dds, HANDLE report, const char* reportPath, int64_t size) {
    char text[128];
    s.report += "\r\n";
    snprintf(text, sizeof text, "Records on file %ld", (long)dds->nSerialMain);
    s.Line(text);
    double share = 0;
    if (size > 0 && s.wasted > 0) {
        share = (double)s.wasted / (double)size * 100.0;
        snprintf(text, sizeof text, "Space wasted (updated/deleted) %4.2f%%", share);
        s.Line(text);
    }
    if (share >= 33.3 && dds->nSerialMain > 10) s.worth = true;
    DWORD written = 0;
    WriteFile(report, s.report.data(), (DWORD)s.report.size(), &written, nullptr);
    if (s.worth) FlushFileBuffers(report); // a report not kept is deleted below
    CloseHandle(report);
    if (!s.worth) {
        DeleteFileA(reportPath);
        dds->szScanReport[0] = 0;
    }
}

} // namespace

int SerialScanMain(HWND hwnd, DDS* dds, int) {
    RecordsState* state = RecordsOf(dds);
    dds->szScanReport[0] = 0;
    state->nScanFaults = 0;
    state->scanFirstFault.clear();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(dds->hDataFile, &size)) size.QuadPart = 0;
    if (size.QuadPart == 0) {
        MessageShowFile(hwnd, 134, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (!ScanBufferReady(hwnd, dds)) return -1;
    char reportPath[261] = "";
    HANDLE report = CreateViewFile(hwnd, lpads->szStartDir, 1, reportPath);
    if (report == INVALID_HANDLE_VALUE) return -1;
    snprintf(dds->szScanReport, sizeof dds->szScanReport, "%s", reportPath);

    dds->nSerialMain = dds->nListCount = 0;
    dds->nHighSerial = 0;
    Scan s;
    ScanSetUp(s, hwnd, dds);
    s.index.Lock();
    s.report = std::string(dds->szDataFile) + "\r\n\r\n";
    // The reading begins before the box is made: a thread takes some milliseconds to start.
    ReadAhead ahead(dds, size.QuadPart);
    // So do the lines of a file of more than one piece, on a thread of their own.
    ScanWorker worker(s, hwnd, dds, size.QuadPart, ahead);
    bool apart = false;
    if (ahead.spare != nullptr) {
        ahead.reader.Begin(0, 0, s.plain ? &s : nullptr);
        apart = worker.Start();
    }
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    int boxOpened = RebuildBoxOpen(hwnd, "Scanning data file for serial numbers");
    RebuildBoxStage("Start scan");
    int result = apart ? worker.Join() : ScanPieces(s, hwnd, dds, size.QuadPart, ahead);
    if (s.longAt >= 0 && result == 0) {
        // The file ends inside a line longer than a piece.
        s.line++;
        LongLine(s, s.longAt, s.longBytes);
        s.longAt = -1;
    }
    FinishPending(s, s.pendingLine);
    // The current key is the last record finished (a record is finished before the next one begins).
    if (s.index.any) dds->key = s.lastKey;
    std::vector<LateRecord> repeats;
    s.index.Finish(&repeats);
    if (!repeats.empty()) PlaceRepeats(s, repeats);
    state->nScanFaults = s.faults;
    state->scanFirstFault = s.firstFault;
    WriteScanReport(s, dds, report, reportPath, size.QuadPart);
    RebuildBoxStage("All Done");
    RebuildBoxClose(boxOpened);
    SetCursor(cursor);
    return result;
}
