// Work area of one questionnaire import: loaded source files, the line reader, the source chooser
// and the writers of master-file lines.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr int IMPORT_MAX_FILES = 100;
constexpr int IMPORT_MAX_NAMES = 10000;   // Quantum name list
constexpr int IMPORT_MAX_FILTERS = 1000;  // Quantum filter list
constexpr int IMPORT_MAX_INCLUDES = 100;  // Quantum include stack
constexpr int IMPORT_MAX_COLUMN = 350000; // the longest record a master file can describe

struct ImportFile {
    int32_t length;         // bytes loaded
    int32_t position;       // where the next line starts
    int32_t lineStart;      // where the line last read began
    std::vector<char> text; // the bytes followed by two zero bytes
    char name[260];
};

// A Quantum filter: name and condition.
struct QuantumFilter {
    std::string name;
    std::string condition;
};

// Quantum column map: per used column, the entry (name-list number from 1, 0 none) and response
// number of each punch position.
struct QuantumColumn {
    int32_t used;
    int32_t entry[12];
    int32_t response[12];
};

struct ImportArea {
    ImportFile files[IMPORT_MAX_FILES];
    // Quantum: column map, name list, filter list.
    std::map<int32_t, QuantumColumn> columnMap;
    std::vector<std::string> names;
    std::vector<QuantumFilter> filters;
    HANDLE output; // master file being written, INVALID_HANDLE_VALUE when closed
    int32_t fileCount;
    // Quantum: include and parse state.
    std::vector<int32_t> includes; // file-table index at each depth; [0] the Quantum spec file
    int32_t letters[26];
    int32_t punchValue;
    int32_t serialLocation, serialLength;
    int32_t cardLocation, cardLength;
    int32_t cardRecordLength;
    int32_t recordLayout; // 1 long record, 2 cards
    int32_t highestColumn;
    // Quantum values.
    int32_t phase;
    int32_t outColumn, outPunch, punchCount, newPunch, compound;
    int32_t responsesSeen;
    int32_t sortFlag, rankingFlag, noSortFlag, highestNetLevel, baseFlag, netKind, netLevel;
    int32_t writeFailed;                   // a line of the master file could not be written
    std::string keptText;                  // Quantum: "n03" texts kept for the next "n01"
    int32_t statementFile, statementStart; // Quantum: where the last statement read begins
    std::vector<std::string> leftOut;      // Quantum, Ci3: what was not imported, each with why
    int32_t limitHit;                      // a fixed limit was reported; the import stops
    int32_t sourceFault;    // the source was found faulty and reported; nothing may be committed
    int32_t lastFile;       // the file the last line was read from (-1 none)
    int32_t entriesWritten; // questions, variables and filters written
    int32_t responsesInEntry;
    int32_t cardFlags[1000]; // cards 1 to 999
    char fieldName[31];
    char codeOrder[13];
    char switches[21];
    char tl1[501], tl2[501];
    char description[501];
    char condition[1001];
    char projectFolder[260];
    char sourceFolder[260];
    char chosenFile[260];
    char chosenTitle[30];
    char sourcePath[260];
    char derived[4][260];
    char masterPath[260];
    char dataFile[260];
    char projectName[256];
    char textBuffer[257];
    // Where the new master file is built until the import succeeds.
    char tempPath[260];
    // Entry names written (upper case), each with the source file and line it was made at.
    std::map<std::string, std::pair<int32_t, int32_t>> entryNames;
    // The statement the entries now written come from: file (-1: the line last read) and byte offset.
    int32_t entryFile;
    int32_t entryStart;
    std::string currentEntry;           // name of the entry being written
    std::vector<std::string> lostTexts; // entries whose texts lost characters, in the order written
};

struct ImportResponse {
    double optionValue;
    int32_t column;
    int32_t punch;
    int32_t flagU;
    int32_t flagB, flagR, flagE, flagV, flagZ, flagS, flagC, flagQ, flagX;
    char text[501];
    char condition[1034];
};

// Allocates a cleared work area (layout 1, no output); null after message 102.
ImportArea* ImportAreaNew(HWND hwnd);
void ImportAreaFree(ImportArea* area);

int ImportLoadFile(HWND hwnd, ImportArea* area, const char* path);
int ImportLineIn(HWND hwnd, ImportArea* area, int file, char* buffer, int size);
int ChooseImportFile(HWND hwnd, ImportArea* area, int kind);

// The frame of one import. work fills a new import area and writes the master file: 0 done, below 0
// not; it calls busy() where the long part begins (the wait cursor shows until the area is freed). No
// exception leaves the import (message 102, failed). done, when given, runs next with the area still
// there, to release what work kept. -1 when no area could be made.
int ImportRun(HWND hwnd, const std::function<int(ImportArea* area, const std::function<void()>& busy)>& work,
              const std::function<void(ImportArea* area)>& done = nullptr);
// The import source the operator chooses in the project's folder (ChooseImportFile of the kind); false
// when none was chosen.
bool ImportChooseSource(HWND hwnd, const char* masterPath, int kind, std::string* path);

// The new master file: built in a temporary file beside the master path and put in its place by
// ImportOutputCommit (the old file first copied to the Archive folder). ImportOutputCreate returns
// 0, or -1 when the operator cancelled message 136. ImportOutputDiscard closes and deletes it.
int ImportOutputCreate(HWND hwnd, ImportArea* area);
int ImportOutputCommit(HWND hwnd, ImportArea* area);
void ImportOutputDiscard(ImportArea* area);

// A faulty source (a count or width beyond the file or the record, a file cut short): the message names
// the source file and the line last read; the import then fails and the master file is not changed.
void ImportSourceFault(HWND hwnd, ImportArea* area, const char* what);
// The loaded bytes as text: trailing Ctrl-Z bytes dropped, form feeds read as white space. Returns the
// new length.
int32_t ImportTextEnds(char* text, int32_t length);
// Checks a loaded source as text: no zero bytes, valid UTF-8 in XML that declares it, and not binary
// data. A fault is told (ImportSourceFault). Long lines are left to the readers, which cut them.
void ImportSourceCheck(HWND hwnd, ImportArea* area, int file);
// The 1-based number of the line last read from a loaded file.
int ImportLineNumber(const ImportArea* area, int file);
// The 1-based number of the line that holds a byte offset of a loaded file.
int ImportLineNumberAt(const ImportArea* area, int file, int32_t offset);
// The source fault told at a given line of a loaded file.
void ImportSourceFaultAt(HWND hwnd, ImportArea* area, int file, int line, const char* what);

// Marks a character of a converted text that the locale code page does not hold. The writers put "?" in
// its place (in names "_") and name the entry in the closing box.
constexpr char IMPORT_LOST_CHARACTER = 0x1A;
// Wide text in the locale code page, each character it does not hold marked as lost (no best-fit
// letters).
std::string ImportWideToLocale(const wchar_t* text, int length);
// After an import that took its master file's place: the variables left out (one line each) and the
// entries whose texts lost characters, in one box; none when there is nothing to tell.
void ImportClosingBox(HWND hwnd, ImportArea* area, const std::vector<std::string>& leftOut);

int ImportWriteLine(HWND hwnd, ImportArea* area, const char* text);
int ImportWriteHeader(HWND hwnd, ImportArea* area);
// A question's head: its name, text, second name (may be null or empty), type, column, width and repeat.
struct ImportQuestion {
    const char* name;
    const char* text;
    const char* second;
    int type, location, width, repeat;
};

int ImportWriteQuestion(HWND hwnd, ImportArea* area, const ImportQuestion& q);
int ImportWriteResponse(HWND hwnd, ImportArea* area, const ImportResponse* response);
int ImportWriteResponseCond(HWND hwnd, ImportArea* area, const ImportResponse* response);
int ImportWriteQuestionEnd(HWND hwnd, ImportArea* area);
int ImportWriteVariable(HWND hwnd, ImportArea* area, const char* name, const char* text, const char* second,
                        int type);
int ImportWriteVariableEnd(HWND hwnd, ImportArea* area);
int ImportWriteFilter(HWND hwnd, ImportArea* area, const char* name, const char* text, const char* condition);
int ImportWriteEnd(HWND hwnd, ImportArea* area);

// Copies text into a buffer of the given size (cut, always terminated).
void ImportCopy(char* out, int size, const char* text);
