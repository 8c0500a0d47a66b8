// Internal files for the export tests, written from their layouts: the .ICF with a DATA stage and
// its variable list, the .ILF label sets, and the .IDF of packed records. The run record points at
// them as a compiled and executed job would.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cl/export/excomm.h"
#include "cl/export/export.h"
#include "cl/run/icf_layout.h"
#include "cl/run/idf_file.h"
#include "cl/run/internal_files.h"
#include "cl_run/cl_run_fixture.h"
#include "common/numbers.h"

// One label text record: kind 1 to 5, or an attribute block (kind 0, raw words).
struct FxText {
    // Implicit on purpose of use: the label lists are written as braced pairs such as {1,
    // "Score"}, and words is filled only for kind 0, where text goes unused.
    FxText(int k, std::string t, std::vector<int16_t> w = {})
        : kind(k), text(std::move(t)), words(std::move(w)) {}
    int kind;
    std::string text;
    std::vector<int16_t> words; // kind 0: the attribute words after the count
};

// Describes one variable for both sides of a test: the setters use it to place values in a record,
// and WriteIcfIlf turns it into a directory entry and label sets.
struct FxVar {
    FxVar() = default;
    FxVar(std::string n, int16_t t, int16_t c = 0, int16_t b = 0)
        : name(std::move(n)), type(t), count(c), bits(b) {}
    std::string name;
    int16_t type = 0;
    int16_t count = 0;
    int16_t bits = 0;           // single: bits of the code
    std::vector<FxText> title;  // title set
    std::vector<FxText> values; // value set: the records of all codes in order
    std::vector<FxText> base, foot;
    int16_t levels = 0;
    // Either flag writes a zero set position even when the matching list is filled. An empty list
    // gives zero too.
    bool noTitle = false, noValues = false;
    int32_t word = 0; // 1-based word in the record (set by Layout)
    // Offset from the high end of the word, counted from 0. Layout leaves it as given and starts
    // each variable on a word of its own.
    int16_t bit = 0;
};

// Attribute words of a "<V" with its double.
inline std::vector<int16_t> AttrV(double v) {
    // Five words: the tag, then the eight bytes of the double spread over four words in memory
    // order. The result goes into an FxText of kind 0, which is written with a word count of 5.
    std::vector<int16_t> w = {IlfTag('<', 'V'), 0, 0, 0, 0};
    memcpy(&w[1], &v, 8);
    return w;
}

class ExportFixture {
  public:
    // Leaves the run record with its paths and an open log, but writes no internal file. A test
    // calls Layout, then Write, then Export.
    explicit ExportFixture(const char* tag = "ex", int mode = 1) : dir_(tag), run_(mode) {
        CreateDirectoryA(dir_.Path("kfile").c_str(), nullptr);
        clvars* r = run_.get();
        snprintf(r->szScriptDir, sizeof r->szScriptDir, "%s", dir_.Dir().c_str());
        strcpy(r->szScriptName, "job.stp");
        snprintf(r->szInitialScript, sizeof r->szInitialScript, "%s", dir_.Path("job.stp").c_str());
        snprintf(lpads->szOutputBase, sizeof lpads->szOutputBase, "%s", dir_.Path("Job.stp").c_str());
        snprintf(lpads->szScriptPath, sizeof lpads->szScriptPath, "%s", dir_.Path("job.stp").c_str());
        strcpy(lpads->szVersion, "25.1h");
        strcpy(lpads->szTitle, "Drinks survey");
        snprintf(r->szLogFile, sizeof r->szLogFile, "%s", dir_.Path("listing.txt").c_str());
        // The handle stays open during the test, so both share flags are set to let Log read the
        // listing while the run still writes to it.
        r->hLog = CreateFileA(r->szLogFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // File numbers count from 1 and the path array from 0, so k = 1 puts kfile\job.icf in
        // szInternal[0]. Write uses the same shift.
        for (int k = 1; k <= 3; ++k) {
            static const char* ext[] = {"", "icf", "ilf", "idf"};
            snprintf(r->szInternal[k - 1], CL_PATH, "%s",
                     dir_.Path(std::string("kfile\\job.") + ext[k]).c_str());
        }
    }
    ~ExportFixture() {
        // Runs before the members are destroyed, so the run record and the folder still exist
        // while the files are closed.
        for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
            CloseInternalFileCL(run_.get(), k);
    }

    // The variables of every value type with labels, print codes and quotes.
    static std::vector<FxVar> AllTypes() {
        // With Layout these take 24 words: IOBS at word 1, Q1 at 3, Q5 at 4, SCORE at 5, AGE at 9,
        // BIG at 11, NAME at 15 and WEIGHT at 21. Changing the order or a count moves everything
        // behind it.
        std::vector<FxVar> v;
        FxVar iobs{"IOBS", VAR_INTEGER};
        iobs.noTitle = true;
        v.push_back(iobs);
        FxVar q1{"Q1", VAR_SINGLE, 3, 4};
        q1.title = {{1, "Gender & \"sex\" <it's>"}};
        q1.values = {{2, "Male"}, {2, "Female"}, {2, "Other {x}"}};
        v.push_back(q1);
        FxVar q5{"Q5", VAR_MULTI, 12};
        q5.title = {{1, "Drinks <JC>liked"}, {2, "<MLW 5>all that apply"}};
        for (int c = 1; c <= 12; ++c)
            q5.values.push_back({2, "Drink " + std::to_string(c)});
        v.push_back(q5);
        FxVar score{"SCORE", VAR_REAL};
        score.title = {{1, "Score"}};
        v.push_back(score);
        FxVar age{"AGE", VAR_INTEGER};
        age.title = {{1, "Age"}};
        v.push_back(age);
        FxVar big{"BIG", VAR_INT64};
        big.title = {{1, "Big number"}};
        v.push_back(big);
        FxVar name{"NAME", VAR_TEXT, 10};
        name.title = {{1, "Name"}};
        v.push_back(name);
        FxVar weight{"WEIGHT", VAR_REAL};
        weight.title = {{1, "Weight"}};
        v.push_back(weight);
        return v;
    }

    // Places the variables one after another in the record; W words.
    void Layout(std::vector<FxVar> vars) {
        vars_ = std::move(vars);
        // Positions count from 1, so w is always the next free word and the total at the end is w
        // - 1.
        int32_t w = 1;
        for (FxVar& v : vars_) {
            v.word = w;
            switch (v.type) {
            case VAR_SINGLE:
                w += 1;
                break;
            case VAR_MULTI:
                // One bit for each code, rounded up to whole words: 12 codes take one word, 17
                // take two.
                w += (v.count + 15) / 16;
                break;
            case VAR_REAL:
            case VAR_INT64:
                w += 4;
                break;
            case VAR_INTEGER:
                w += 2;
                break;
            case VAR_TEXT:
                // Room for the characters and at least one closing zero byte, rounded up to whole
                // words: 10 characters take 6 words, 9 take 5.
                w += (v.count + 2) / 2;
                break;
            default:
                w += 1;
            }
        }
        words_ = w - 1;
    }
    int32_t Words() const { return words_; }
    // An unknown name returns a blank variable with word 0, which is no position in a record. The
    // setters subtract 1 from the word without a check, so they need a name that was given to
    // Layout. The reference is good until the next Layout.
    const FxVar& Var(const std::string& name) const {
        for (const FxVar& v : vars_)
            if (v.name == name) return v;
        static FxVar none;
        return none;
    }

    // A record of all missing values.
    std::vector<int16_t> Record() const {
        // Zero words already stand for no answer in single, multi and text variables. For numbers
        // zero is a real value, so they get their own missing constants.
        std::vector<int16_t> r((size_t)words_, 0);
        for (const FxVar& v : vars_) {
            if (v.type == VAR_REAL) SetReal(r, v.name, MISSING_DOUBLE);
            if (v.type == VAR_INTEGER) SetInt(r, v.name, MISSING_LONG);
            if (v.type == VAR_INT64) SetInt64(r, v.name, MISSING_INT64);
        }
        return r;
    }
    void SetInt(std::vector<int16_t>& r, const std::string& n, int32_t value) const {
        // Copied as bytes because a number may start at any 16-bit word, which need not be aligned
        // for its type.
        memcpy(&r[(size_t)Var(n).word - 1], &value, 4);
    }
    void SetInt64(std::vector<int16_t>& r, const std::string& n, int64_t value) const {
        memcpy(&r[(size_t)Var(n).word - 1], &value, 8);
    }
    void SetReal(std::vector<int16_t>& r, const std::string& n, double value) const {
        memcpy(&r[(size_t)Var(n).word - 1], &value, 8);
    }
    void SetSingle(std::vector<int16_t>& r, const std::string& n, int code) const {
        const FxVar& v = Var(n);
        // Codes are placed from the high end: with 4 bits at offset 0, code 2 is shifted by 12 and
        // gives 0x2000. The whole word is replaced, so nothing else may share it.
        r[(size_t)v.word - 1] = (int16_t)(code << (16 - v.bit - v.bits));
    }
    void SetMulti(std::vector<int16_t>& r, const std::string& n, const std::vector<int>& codes) const {
        const FxVar& v = Var(n);
        for (int c : codes) {
            // Code 1 is the highest bit of the first word. Code 12 gives b = 11 and mask 0x0010;
            // code 17 gives b = 16, the top bit of the second word. Bits are added to those
            // already set, so a repeated code changes nothing and earlier codes stay.
            const int b = v.bit + c - 1;
            r[(size_t)v.word - 1 + b / 16] =
                (int16_t)((uint16_t)r[(size_t)v.word - 1 + b / 16] | (0x8000u >> (b % 16)));
        }
    }
    void SetText(std::vector<int16_t>& r, const std::string& n, const std::string& text) const {
        const FxVar& v = Var(n);
        char* at = reinterpret_cast<char*>(&r[(size_t)v.word - 1]);
        // The full field is cleared first, so a shorter text leaves no rest of an older one. The
        // copy stops at count characters, which keeps the closing zero.
        memset(at, 0, (size_t)(v.count + 2) / 2 * 2);
        memcpy(at, text.data(), text.size() < (size_t)v.count ? text.size() : (size_t)v.count);
    }

    // Writes the three internal files; the records are packed against each other.
    void Write(const std::vector<std::vector<int16_t>>& records, int16_t layout = IDF_LAYOUT,
               int16_t kind = IDF_KIND_COMPLETE) {
        std::vector<std::vector<int16_t>> packed;
        // Starts as zeros and is handed to each call in turn, so the records must be packed in
        // file order.
        std::vector<int16_t> previous((size_t)words_, 0);
        for (const auto& rec : records) {
            std::vector<int16_t> out((size_t)IdfPackedWords(words_) + 2, 0);
            const int32_t n = IdfPackRecord(rec.data(), words_, previous.data(), out.data());
            // Cut to the length the packer returns, because WriteIdf appends every word of the
            // vector and spare ones would shift the next record.
            out.resize((size_t)n);
            packed.push_back(out);
        }
        WriteIcfIlf();
        WriteIdf(packed, (int32_t)records.size(), layout, kind);
    }

    // The .IDF from packed records as given (each: the 32-bit count as two words, then the words).
    void WriteIdf(const std::vector<std::vector<int16_t>>& packed, int32_t records,
                  int16_t layout = IDF_LAYOUT, int16_t kind = IDF_KIND_COMPLETE) {
        // Needs Layout first for the variable and word counts. The record count comes from the
        // argument and not from packed, so a test can make the header disagree with the contents.
        // Kind and layout are set after IdfNewHeader so that the caller's values stand.
        IDFHEADER h;
        IdfNewHeader(&h, "25.1", (int)vars_.size(), 0, words_);
        h.nKind = kind;
        h.nLayout = layout;
        h.nRecords = records;
        std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
        for (const auto& p : packed)
            bytes.append(reinterpret_cast<const char*>(p.data()), p.size() * 2);
        WriteFileBytes(run_->szInternal[KFILE_IDF - 1], bytes);
    }

    // Both files are built in memory in one pass, because each directory entry in the .ICF holds
    // the positions of its label sets in the .ILF.
    void WriteIcfIlf() {
        std::string ilf(ILF_HEADER_SIZE, '\0');
        memcpy(&ilf[0], kIlfTag, 16);
        auto set = [&](const std::vector<FxText>& texts) -> int32_t {
            if (texts.empty()) return 0;
            // Positions count from 1, so the first set is at ILF_HEADER_SIZE + 1 and 0 is left to
            // mean no set.
            const int32_t at = (int32_t)ilf.size() + 1;
            Word(ilf, ILF_TAG_SET);
            for (const FxText& t : texts) {
                if (t.kind == 0) {
                    Word(ilf, IlfTag('<', '>'));
                    Word(ilf, (int16_t)t.words.size());
                    for (int16_t w : t.words)
                        Word(ilf, w);
                    continue;
                }
                Word(ilf, IlfPartTag(t.kind));
                Word(ilf, (int16_t)t.text.size());
                ilf += t.text;
                // The stored length leaves out the padding. "Age" has length 3 but takes four
                // bytes, so the next tag again starts on a whole word.
                if (t.text.size() & 1) ilf += ' ';
            }
            Word(ilf, ILF_TAG_END_SET);
            Word(ilf, 0);
            return at;
        };
        std::string icf(ICF_HEADER_SIZE, '\0');
        // Points into the string's own buffer, so all header fields must be set before the first
        // append to icf, which may move it.
        ICFHEADER* h = reinterpret_cast<ICFHEADER*>(&icf[0]);
        memcpy(h->cTag, kIcfTag, 16);
        h->nLayout = ICF_LAYOUT;
        h->nStages = 1;
        h->nStageHeader[0] = ICF_HEADER_SIZE + 1;
        STAGEHEADER sh{};
        strcpy(sh.cName, "DATA");
        // The directory follows the single stage header, counted from 1. This holds only while
        // sizeof sh equals ICF_STAGE_HEADER_SIZE.
        sh.nIdfVarDir = ICF_HEADER_SIZE + ICF_STAGE_HEADER_SIZE + 1;
        sh.nIdfVars = (int16_t)vars_.size();
        sh.nIdfWords = words_;
        icf.append(reinterpret_cast<const char*>(&sh), sizeof sh);
        for (const FxVar& v : vars_) {
            VARDIRENTRY d{};
            snprintf(d.cName, sizeof d.cName, "%s", v.name.c_str());
            d.nText[VTEXT_VT] = v.noTitle ? 0 : set(v.title);
            d.nText[VTEXT_V] = v.noValues ? 0 : set(v.values);
            d.nText[VTEXT_BT] = set(v.base);
            d.nText[VTEXT_FT] = set(v.foot);
            d.nAddress = v.word;
            d.nType = v.type;
            // Numbers have a count of 1 whatever the test gave; the others keep their number of
            // codes or characters.
            d.nCount = v.type == VAR_INTEGER || v.type == VAR_REAL || v.type == VAR_INT64 ? 1 : v.count;
            d.nFirstBit = v.bit;
            // Width in bits: the code's bits for a single, one per code for a multi, and 0 for
            // types not stored as bits.
            d.nWidth = v.type == VAR_SINGLE ? v.bits : v.type == VAR_MULTI ? v.count : 0;
            d.nSelectLevel = v.levels;
            icf.append(reinterpret_cast<const char*>(&d), sizeof d);
        }
        WriteFileBytes(run_->szInternal[KFILE_ICF - 1], icf);
        WriteFileBytes(run_->szInternal[KFILE_ILF - 1], ilf);
    }

    // Runs one export request; the phase's result.
    int Export(int type, int version = 1, const std::string& dtv = "", int modeLetter = 0, int encoding = 3) {
        // Type and version take the first two words and dtv the bytes from the third on, cut at
        // 250. The rest stays zero.
        int32_t request[CL_EXPORT_WORDS] = {};
        request[0] = type;
        request[1] = version;
        memcpy(&request[2], dtv.c_str(), dtv.size() < 250 ? dtv.size() : 250);
        // Files left open by an earlier export are closed first, so a test can write new ones and
        // export again.
        for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
            CloseInternalFileCL(run_.get(), k);
        return ExportCL(nullptr, modeLetter, request, encoding);
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }
    std::string Read(const std::string& name) const { return ReadFileBytes(dir_.Path(name)); }
    clvars* Run() { return run_.get(); }
    const std::string& Dir() const { return dir_.Dir(); }

    // The files a run writes before putting them in place, left in the folder.
    int Temporaries() const {
        // Looks only in the test folder itself, not in kfile. The first match comes with the
        // handle, so it is counted before asking for the next.
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((dir_.Dir() + "\\~zarpo*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return 0;
        int n = 0;
        do
            ++n;
        while (FindNextFileA(find, &found));
        FindClose(find);
        return n;
    }

    // Lines of a file split at CR LF (a UTF-8 mark dropped).
    std::vector<std::string> Lines(const std::string& name) const {
        std::string bytes = Read(name);
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
        std::vector<std::string> out;
        size_t at = 0;
        while (at < bytes.size()) {
            size_t end = bytes.find("\r\n", at);
            // A last line without CR LF is kept, and at then passes the end and stops the loop. A
            // closing CR LF adds no empty line, but empty lines in between are kept.
            if (end == std::string::npos) end = bytes.size();
            out.push_back(bytes.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }

    // The run's listing as logged.
    std::string Log() const { return Read("listing.txt"); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  private:
    static void Word(std::string& s, int16_t w) { s.append(reinterpret_cast<const char*>(&w), 2); }

    // Declared before run_ so that the folder is set up first and goes last.
    ClScratch dir_;
    CurrentRun run_;
    std::vector<FxVar> vars_;
    int32_t words_ = 0;
};
