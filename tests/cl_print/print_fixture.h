// Internal files of a small run for the print phase, written through the run's own file names:
// an .ILF with text sets, special texts and format records, an .ICF with one stage and its table
// directory, and an .ITF with the cells.
#pragma once
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cl/run/set_formats.h"
#include "cl/print/print.h"
#include "cl/run/icf_layout.h"
#include "cl/run/internal_files.h"
#include "cl/run/work_store.h"
#include "cl_run/cl_run_fixture.h"

// Default special texts of a table, '*' ending a line.
inline const char* const kSpecialTexts[50] = {
    "Total",
    "Unweighted row",
    "Absolute figures<JR>",
    "Column percentages<JR>",
    "Row percentages<JR>",
    "Total percentages<JR>",
    "Indices<JR>",
    "Base for stats",
    "Total",
    "Sum of squares",
    "Mean score",
    "Standard deviation",
    "Standard error",
    "Error variance",
    "Medians",
    "t-tests",
    "K-S tests",
    "Chi-square",
    "Degrees of freedom",
    " ",
    " ",
    "*",
    "*",
    "*by ",
    "*Base: ",
    "*",
    "Not defined or not computable  ",
    "Zero  ",
    "Nearly zero  ",
    "Page <&PAG><JR><J+>",
    "Table <&TABLEIDENTIFICATION> <&CONTINUATION>",
    "<&DD>/<&MM>/<&YY>",
    "Unweighted figures<JR>",
    "Total",
    "Unweighted",
    "Page <&PGT><JR><J+><MR10>*<JC>Table of contents<ML20><MR20>* * ",
    " ",
    "Table <&TABLEIDENTIFICATION><JL><J+>*Page <&PAG><JL><J+><ML14>",
    "*",
    "*",
    "*by ",
    "*Base: ",
    "Minimum",
    "Maximum",
    "Probability",
    "F-tests",
    "Mann-Whitney",
    "Value of t test",
    "SLA% lower case or M, SLB% UPPER CASE or MM, SLC% add +, SLD% add ++",
    "---"};

// One row, column or heading text for LabelFileWriter::Set. {"No", {}} is a bare text; {"No",
// {Ctl('D'), 2}} adds a control word and its argument.
struct Item {
    std::string text;              // lines separated by '*'
    std::vector<int16_t> controls; // words of a "<>" group (without its length)
    int kind = 2;                  // record kind of the closing part: 2 a row or column, 3 to 5 headings
};

// Packs two characters so that they stand in the file in reading order: a goes into the low byte,
// which is stored first. TagWord('%', 'H') is 0x4825, written as the bytes 25 48. The uint8_t
// casts keep a character above 127 from spreading its sign into the other byte.
inline int16_t TagWord(char a, char b) {
    return (int16_t)((uint8_t)a | ((uint8_t)b << 8));
}
inline int16_t Ctl(char letter) {
    return TagWord('<', letter);
}

// Builds the .ILF image in memory by appending. The methods that return a position give what a
// TABLEDIRENTRY or the "%D" record must hold, so a record has to be written before whatever refers
// to it.
class LabelFileWriter {
  public:
    LabelFileWriter() : bytes_(2048, '\0') {
        memcpy(&bytes_[0], kIlfTag, 16);
        memcpy(&bytes_[16], "2025.1..0256....", 16);
    }
    // Positions count bytes from 1, so the first record after the 2048-byte header is at 2049 and
    // 0 stays free for a text that is not there.
    int32_t Position() const { return (int32_t)bytes_.size() + 1; }
    void Word(int16_t w) { bytes_.append((const char*)&w, 2); }
    // The length word counts the bytes of the text alone; an odd text gets a blank after it so
    // that the next record starts on an even offset. "Yes" takes 8 bytes: tag, 3, the letters and
    // the blank.
    void Text(int kind, const std::string& s) {
        Word(TagWord((char)('0' + kind), '*'));
        Word((int16_t)s.size());
        bytes_ += s;
        if (s.size() & 1) bytes_.push_back(' ');
    }
    // A text set of items; returns the position of its "%H".
    int32_t Set(const std::vector<Item>& items, int lastKind = 2) {
        int32_t at = Position();
        Word(TagWord('%', 'H'));
        for (const Item& it : items) {
            std::vector<std::string> parts;
            size_t from = 0;
            // Splits at each '*' and keeps empty pieces: "*Base: " gives an empty line and "Base:
            // ", and an empty text still gives one line.
            for (;;) {
                size_t star = it.text.find('*', from);
                if (star == std::string::npos) {
                    parts.push_back(it.text.substr(from));
                    break;
                }
                parts.push_back(it.text.substr(from, star - from));
                from = star + 1;
            }
            // Only the last line of an item bears its kind, the lines before it are kind 1. An
            // item "a*b" of kind 3 is written as a 1 and a 3; an item of kind 2 ends with
            // lastKind.
            for (size_t i = 0; i < parts.size(); ++i)
                Text(i + 1 == parts.size() ? (it.kind != 2 ? it.kind : lastKind) : 1, parts[i]);
            // The item's controls follow its lines, as the compiler writes them.
            if (!it.controls.empty()) {
                Word(TagWord('<', '>'));
                Word((int16_t)it.controls.size());
                for (int16_t w : it.controls)
                    Word(w);
            }
        }
        Word(TagWord('%', 'E'));
        return at;
    }
    int32_t Formats(const std::vector<std::pair<int, int>>& pairs) {
        int32_t at = Position();
        Word(TagWord('%', 'F'));
        // Counted in 16-bit words, two for each pair, so three pairs give 6.
        Word((int16_t)(pairs.size() * 2));
        for (auto& p : pairs) {
            Word((int16_t)p.first);
            Word((int16_t)p.second);
        }
        return at;
    }
    // The special texts: every default unless given, and a "%D" record of their positions.
    int32_t Specials(const std::vector<std::pair<int, std::string>>& changes = {},
                     std::vector<int> absent = {}) {
        int32_t pos[51] = {};
        for (int n = 1; n <= 50; ++n) {
            bool gone = false;
            for (int a : absent)
                gone = gone || a == n;
            if (gone) continue;
            std::string text = kSpecialTexts[n - 1];
            for (auto& c : changes)
                if (c.first == n) text = c.second;
            pos[n] = Set({{text, {}}});
        }
        int32_t at = Position();
        Word(TagWord('%', 'D'));
        Word(100);
        for (int n = 1; n <= 50; ++n) {
            // Each position is split into two words, low half first: 70000 becomes 4464 and 1. An
            // absent text keeps 0 in both.
            Word((int16_t)(pos[n] & 0xFFFF));
            Word((int16_t)((uint32_t)pos[n] >> 16));
        }
        return at;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// One table as a test describes it. cells runs row by row with the total row and total column
// first, so two rows and three columns take 3 x 4 = 12 values.
struct TableSpec {
    std::string name;
    std::vector<std::string> rows;        // row texts
    std::vector<std::string> cols;        // column texts
    std::vector<Item> rowItems, colItems; // used instead of rows / cols when given
    std::string vt, ht, it, bt, ft;
    std::vector<std::pair<int, int>> formats;
    std::vector<double> cells; // rows x columns, totals first (doubles, kind 3)
    int cellKind = 3;
    std::vector<double> sets2, sets3; // further sets for kinds 4 and 5
};

// One table record of a PRINT stage's code: 201, the name, the identification, the format pairs.
inline std::vector<int16_t> PrintRecord(const char* name, const char* ident, std::vector<int16_t> pairs) {
    std::vector<int16_t> w = {201};
    // Both fields are filled with blanks and carry no terminator, so name may have at most 8
    // characters and ident at most 20.
    char n[8], id[20];
    memset(n, ' ', 8);
    memcpy(n, name, strlen(name));
    memset(id, ' ', 20);
    memcpy(id, ident, strlen(ident));
    for (int i = 0; i < 4; ++i)
        w.push_back((int16_t)((uint8_t)n[2 * i] | ((uint8_t)n[2 * i + 1] << 8)));
    for (int i = 0; i < 10; ++i)
        w.push_back((int16_t)((uint8_t)id[2 * i] | ((uint8_t)id[2 * i + 1] << 8)));
    w.push_back((int16_t)pairs.size());
    w.insert(w.end(), pairs.begin(), pairs.end());
    return w;
}

// Writes the three internal files of a run with the given tables.
class PrintRunFiles {
  public:
    // Makes t1.stp in dir the script of both run and lpads, which is why the outputs are named t1.
    // The kfile folder is made here, before Write asks for the internal files; the result is not
    // checked, so a second object may use the same dir.
    explicit PrintRunFiles(clvars* run, const std::string& dir) : run_(run), dir_(dir) {
        snprintf(run->szScriptDir, sizeof run->szScriptDir, "%s\\", dir.c_str());
        strcpy(run->szScriptName, "t1.stp");
        CreateDirectoryA((dir + "\\kfile").c_str(), nullptr);
        snprintf(lpads->szScriptPath, sizeof lpads->szScriptPath, "%s\\t1.stp", dir.c_str());
        snprintf(run->szScriptPath, sizeof run->szScriptPath, "%s\\t1.stp", dir.c_str());
        lpads->szOutputBase[0] = run->szOutputBase[0] = 0;
    }
    int16_t errorLevel = 0;
    int16_t itfKind = 1;
    // Added to the table count in the .ITF header, so that 1 makes it disagree with the control
    // file.
    int itfTablesDelta = 0;
    bool itfMagic = true;
    size_t itfCut = 0; // keep only this many bytes when set
    std::string stageName = "TABLES";
    std::vector<int16_t> printCode;
    std::vector<std::pair<int, std::string>> specials; // special texts other than the defaults
    bool printOnly = false;                            // the PRINT stage is the script's only stage
    int16_t tablesTaken = 0;                           // tables taken over from another script's control file

    // The name the .ITF was written under.
    const std::string& ItfName() const { return names_[KFILE_ITF]; }

    // Lays out the label file first, since the directory entries need its positions, gathers the
    // cells while it fills the directory, and last builds the control and cells files around them.
    // None of the three is filled on disk before the Put calls at the end.
    void Write(const std::vector<TableSpec>& tables) {
        LabelFileWriter ilf;
        int32_t specialsAt = ilf.Specials(specials);
        std::vector<TABLEDIRENTRY> dir;
        std::string cells;
        for (const TableSpec& t : tables) {
            TABLEDIRENTRY e{};
            memset(e.cName, ' ', 8);
            memcpy(e.cName, t.name.data(), t.name.size() < 8 ? t.name.size() : 8);
            e.nRows = (int16_t)(t.rowItems.empty() ? t.rows.size() + 1 : 0);
            e.nCols = (int16_t)(t.colItems.empty() ? t.cols.size() + 1 : 0);
            if (!t.rowItems.empty()) {
                int n = 1;
                // The total row is the 1 that n starts from. Headings of kinds 3 to 5 and items
                // that open with an 'A' or 'E' control have no row of cells: seven plain rows
                // under two headings give 8.
                for (auto& it : t.rowItems)
                    n += it.kind == 2 &&
                         (it.controls.empty() || (it.controls[0] != Ctl('A') && it.controls[0] != Ctl('E')));
                e.nRows = (int16_t)n;
            }
            if (!t.colItems.empty()) {
                int n = 1;
                for (auto& it : t.colItems)
                    n += it.kind == 2;
                e.nCols = (int16_t)n;
            }
            e.nKind = 1;
            e.nCellKind = (int16_t)t.cellKind;
            std::vector<Item> rowItems = t.rowItems, colItems = t.colItems;
            if (rowItems.empty())
                for (auto& r : t.rows)
                    rowItems.push_back({r, {}});
            if (colItems.empty())
                for (auto& c : t.cols)
                    colItems.push_back({c, {}});
            e.nRowTexts = ilf.Set(rowItems);
            e.nColTexts = ilf.Set(colItems);
            if (!t.vt.empty()) e.nVT = ilf.Set({{t.vt, {}}});
            if (!t.ht.empty()) e.nHT = ilf.Set({{t.ht, {}}});
            if (!t.it.empty()) e.nIT = ilf.Set({{t.it, {}}});
            if (!t.bt.empty()) e.nBT = ilf.Set({{t.bt, {}}});
            if (!t.ft.empty()) e.nFT = ilf.Set({{t.ft, {}}});
            if (!t.formats.empty()) e.nFormats = ilf.Formats(t.formats);
            e.nSpecials = specialsAt;
            // Counted from 1 at the first cell byte, without the 2048-byte header.
            e.nStart = (int32_t)cells.size() + 1;
            std::vector<double> all = t.cells;
            // Fits the list to rows x columns: missing cells become 0, surplus ones are dropped.
            all.resize((size_t)e.nRows * e.nCols, 0);
            std::vector<double> s2 = t.sets2, s3 = t.sets3;
            s2.resize(all.size(), 0);
            s3.resize(all.size(), 0);
            // Kinds up to 2 are stored as 4-byte floats, the others as 8-byte doubles.
            auto put = [&](const std::vector<double>& v) {
                for (double d : v) {
                    if (t.cellKind <= 2) {
                        float f = (float)d;
                        cells.append((const char*)&f, 4);
                    } else {
                        cells.append((const char*)&d, 8);
                    }
                }
            };
            put(all);
            if (t.cellKind == 2 || t.cellKind == 4 || t.cellKind == 5) put(s2.empty() ? all : s2);
            if (t.cellKind == 5) put(s3);
            // Pads to a multiple of 8, which the next table then starts after: nine floats take 36
            // bytes, become 40, and the next nStart is 41.
            while (cells.size() % 8)
                cells.push_back('\0');
            dir.push_back(e);
        }
        // .ICF: header, one stage (its code when it is a PRINT stage), the table directory.
        std::string icf(2048, '\0');
        icf.reserve(1 << 20); // h stays valid while the stages are appended
        ICFHEADER* h = reinterpret_cast<ICFHEADER*>(&icf[0]);
        memcpy(h->cTag, kIcfTag, 16);
        h->nErrorLevel = errorLevel;
        h->nTables = (int16_t)dir.size();
        h->nTablesTaken = tablesTaken;
        STAGEHEADER before{};
        strcpy(before.cName, "TABLES");
        // A PRINT stage is written behind a TABLES stage, whose header must then stand first;
        // printOnly leaves that header out.
        bool print = stageName == "PRINT" && !printOnly;
        h->nStages = print ? 2 : 1;
        h->nStageHeader[0] = 2049;
        if (print) {
            h->nStageHeader[1] = 2049 + 192;
            icf.append((const char*)&before, sizeof before);
        }
        STAGEHEADER st{};
        snprintf(st.cName, sizeof st.cName, "%s", stageName.c_str());
        st.nTables = (int16_t)dir.size();
        // The code follows the 192-byte stage headers: position 2241 after one, 2433 after two.
        int32_t code = 2049 + 192 * h->nStages;
        st.nCodeStart = code;
        // One past the last word, counted in words from 1, while nCodeStart is a byte position in
        // the file.
        st.nCodeEnd = (int32_t)printCode.size() + 1;
        // A code word takes two bytes: 17 words starting at 2433 put the directory at 2467.
        st.nTableDir = code + (int32_t)printCode.size() * 2;
        h->nTableDir = st.nTableDir;
        icf.append((const char*)&st, sizeof st);
        icf.append((const char*)printCode.data(), printCode.size() * 2);
        icf.append((const char*)dir.data(), dir.size() * sizeof(TABLEDIRENTRY));
        // .ITF: header and cells.
        std::string itf(2048, '\0');
        memcpy(&itf[0], itfMagic ? kItfMagic : "ZZAARR........XXXXXX..SSEERRIIEESS..AA..", 40);
        int16_t kind = itfKind, count = (int16_t)(dir.size() + itfTablesDelta);
        memcpy(&itf[100], &kind, 2);
        memcpy(&itf[102], &count, 2);
        itf += cells;
        // Done last, so that a cut may fall inside the header. 100 keeps the tag but loses the
        // kind and the count, which stand at 100 and 102.
        if (itfCut > 0) itf.resize(itfCut);
        Put(KFILE_ICF, icf);
        Put(KFILE_ILF, ilf.Bytes());
        Put(KFILE_ITF, itf);
    }

  private:
    void Put(int kind, const std::string& bytes) {
        // Opened to have the run form the file's name, which is read before the close; the bytes
        // then go in by that name.
        OpenInternalFileCL(run_, kind, 1);
        std::string name = run_->szInternal[kind - 1];
        CloseInternalFileCL(run_, kind);
        PutFile(name, bytes);
        names_[kind] = name;
    }
    std::string names_[8];
    clvars* run_;
    std::string dir_;
};

// Default format values as the string table gives them.
inline void LoadFormatDefaults() {
    // Each string holds its fields in fixed columns: the type letter at 4, a number in the six
    // places from 10, a character or a T at 15.
    for (int f = 0; f < 220; ++f) {
        char text[257] = "";
        int len = LoadStringA(GetModuleHandleA(nullptr), 54001 + f, text, sizeof text);
        // A missing or short string is filled with blanks to 18 characters, so the fixed columns
        // can be read; a missing one ends as 0.
        if (len < 18) memset(text + (len > 0 ? len : 0), ' ', 18 - (len > 0 ? len : 0));
        int16_t v = 0;
        if (text[4] == 'N') {
            char number[7];
            memcpy(number, text + 10, 6);
            number[6] = 0;
            v = (int16_t)atoi(number);
        } else if (text[4] == 'C') {
            v = (int16_t)(unsigned char)text[15];
        } else {
            v = text[15] == 'T' ? 1 : 0;
        }
        lpads->nSetfmtValue[f] = v;
    }
}
