// The preprocessor language's own records and the reading helpers its command files share.
#pragma once
#include "cl/compile/pp/pp.h"

#include <sql.h>

#include <map>
#include <string>
#include <vector>

namespace pplang {

enum : int32_t {
    CLPPMAXINDEXES = 10000,
    CLPPMAXLOOPLEVEL = 20,
    CLPPMAXSTACKLEVEL = 20,
    CLPPMAXFORLIST = 5000,
    CLPPMAXDSITEMS = 2000000,
    CLPPMAXPARENLEVEL = 10,
    PP_NAME_MAX = 30,
    PP_TEXT_MAX = 3000,
    PP_PARAM_MAX = 100,
};

enum : int32_t {
    USE_PLAIN = 0,
    USE_DATASET = 1,
    USE_DBFILE = 2,
    USE_TABLELOOP = 3,
    USE_SUB = 4,
    USE_PARAM = 5
};
enum : int32_t { LOOP_DO = 1, LOOP_FOR = 2, LOOP_DB = 3 };

struct PPNAME {
    PPPOS place;
    void* handle; // ODBC connection (DB file handle) or statement (table loop)
    int32_t number, count, set, textLength, bound, use;
    char name[PP_NAME_MAX + 1];
    std::string text;
};

struct PPLOOP {
    PPPOS start;
    std::vector<int32_t> list;
    int32_t step, end, index, kind, pushLevel, pass, last;
    int32_t skipped; // opened while a skip passes over it
};

struct PPPUSH {
    int32_t n;
    std::vector<int32_t> flag, value;
};

// One column of a table loop: the bound value and its length, in the run's text kind.
struct PPDBCOL {
    SQLLEN indicator;
    int32_t found;
    wchar_t nameW[1025];
    wchar_t valueW[3001];
    char name[1025];
    char value[3001];
};

struct PPLANG {
    std::vector<PPNAME> names;
    std::vector<PPLOOP> loops;
    std::vector<PPPUSH> pushes;
    std::vector<PPPOS> items;
    int32_t label = 0, sle = 0, sleIndex = -1;
    std::map<int, std::vector<PPDBCOL>> columns; // of each table loop in progress, by index
    // *ASK state: mode (0 number, 1 one item, 2 several), asked index, list and result data sets.
    int32_t askMode = 0, askIndex = -1, askList = -1, askResult = -1;
};

PPLANG* Lang(clvars* run);
bool Stopped(clvars* run);
char Cur(clvars* run);
bool Plain(clvars* run);
int Next(clvars* run);
bool IsDigit(char c);
bool IsLetter(char c);
char Upper(char c);
void CharError(clvars* run, int n);
int MatchChar(clvars* run, char c);
int MatchWord(clvars* run, const char* word);
int Expect(clvars* run, char c);
PPNAME* Name(clvars* run, int index);
// The index of an existing name (a parameter's bound index), or -1; no error.
int PPFindExisting(clvars* run, const char* name);
int ReadNameText(clvars* run, int use, std::string& out);
int ReadName(clvars* run, int use);
int LoopOf(clvars* run, int index);
int LoopIndexCheck(clvars* run, int index, int access);
int32_t Arithmetic(clvars* run, int first);
int ReadText(clvars* run, std::string& out, int size, char terminator, int floor = -1);
void SetNumber(PPNAME* p, int32_t value);
void SetText(clvars* run, PPNAME* p, const std::string& text);
void ClearValue(PPNAME* p);
int OpenLoop(clvars* run, int index, int kind);
void CloseLoop(clvars* run);
void TakeStart(clvars* run, PPLOOP& loop);
int DataSetItem(clvars* run, int index, int n, std::string& out);
int NewItem(clvars* run, const PPPOS& item);
int Value(clvars* run, std::string& out, int32_t* value, int* kind);
// Evaluates a value's brackets as PP code (a pushed text read back); the text as it stands when
// it holds no '['.
int EvaluateText(clvars* run, const std::string& text, std::string& out);

// Database commands (pp_database.cpp), after "[*DB"; the value of t.col; the handles PPEnd frees.
int DbCommand(clvars* run);
int TableValue(clvars* run, int index, char terminator, std::string& out);
// Ends the innermost loop, table loop t: its cursor closed, its statement freed (the *PUSH level
// compared unless a skip abandons it).
int EndTableLoop(clvars* run, int t, bool comparePush);
void DbEnd(clvars* run);
// [*ASK ...] after "[*A" (pp_ask.cpp), and the answer rules the value dialog calls.
int AskCommand(clvars* run);
enum : int32_t { PP_ASK_MAX_CHOSEN = 100 };
// The box text: blanks, an optional sign and digits only (a lone sign is 0); a 32-bit value.
bool AskNumber(const char* text, int32_t* value);
// The asked index takes the number (mode 0) or the chosen item's position from 1 (mode 1).
int AskSetNumber(clvars* run, int32_t value);
int AskSetChoice(clvars* run, int position);
// Mode 2: the result data set gets one item per list item, "1" for a chosen position (from 0; the
// first 100 count) and "0" for the others.
int AskSetSelection(clvars* run, const int* positions, int count);
// Texts of the list data set's items.
int AskFillItems(clvars* run, std::vector<std::string>& texts);

} // namespace pplang
