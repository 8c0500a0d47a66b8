// Preprocessor database commands: worksheets and database tables read through ODBC 3, read-only.
// Narrow text goes through the unsuffixed entry points, wide text (UTF-16 output) through the W forms.
// What the driver hands over (values, names, its messages) is always taken as UTF-16, whose meaning
// does not hang on the driver, and converted once to the text the preprocessor holds.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cl/compile/pp/pp.h"
#include "cl/compile/pp/pp_lang.h"
#include "cl/run/cl_messages.h"
#include "common/paths.h"

namespace pplang {
namespace {

// The name and value sizes count the terminator, so they hold 1,024 and 3,000 characters.
// DB_MAX_COLS is both the limit AddColumn enforces and the capacity DbLoop reserves; the two must
// stay equal, because the driver keeps addresses into that vector.
enum : int32_t { DB_NAME_SIZE = 1025, DB_VALUE_SIZE = 3001, DB_MAX_COLS = 256 };

bool Wide(clvars* run) {
    return run->nOutputEncoding == 2;
}

// The code page of the preprocessor's texts: UTF-8 in a UNITEXT run, else the locale's.
UINT TextPage(clvars* run) {
    return run->bUnitext != 0 ? CP_UTF8 : CP_ACP;
}

// The first conversion only measures, the second fills. The explicit length keeps a terminator out
// of the count, and an empty text returns early because MultiByteToWideChar fails on a length of
// zero.
std::wstring ToWide(clvars* run, const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(TextPage(run), 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(TextPage(run), 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

// The length -1 makes both calls count the terminator, which the resize takes off again: "AB"
// measures 3 and ends as 2. A measure of 1 is an empty text and 0 a failed conversion; both give
// an empty string.
std::string FromWide(clvars* run, const wchar_t* w) {
    int n = WideCharToMultiByte(TextPage(run), 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(TextPage(run), 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize((size_t)n - 1);
    return s;
}

// Compares by the user's locale without regard to case. CompareStringA returns 0 when it fails,
// which differs from CSTR_EQUAL, so a failure counts as a difference.
bool Same(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// Only blanks are taken off, not tabs or line ends. For "  ab " the first kept position is 2 and
// the last is 3, so two characters are copied; a text of nothing but blanks gives an empty one.
std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A catalog name in double quotes, an inner quote doubled.
std::string Quoted(const std::string& name) {
    // For example a"b becomes "a""b", so a quote in a name cannot end the identifier in the
    // SELECT.
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// The file's value of DBQ=: braces (with '}' doubled) when it holds a character that would end or
// change the attribute.
std::string AttributeValue(const std::string& path) {
    // For example a;b.xls becomes {a;b.xls} and x}y.xls becomes {x}}y.xls}; a path without these
    // characters is passed on bare.
    if (path.find_first_of(";{}") == std::string::npos) return path;
    std::string v = "{";
    for (char c : path) {
        v += c;
        if (c == '}') v += '}';
    }
    return v + "}";
}

// The driver's diagnostic text of record 1, reported as 314 with the label and 326 with the text.
void Report(clvars* run, SQLSMALLINT type, SQLHANDLE handle, const char* label, bool stop) {
    // The label goes out before the driver's text. With stop false both messages are only listed
    // and the caller goes on; with stop true the second is a PPError, after which callers return a
    // failure.
    RunErrorMessage(run, 314, label);
    SQLSMALLINT length = 0;
    SQLWCHAR buffer[DB_NAME_SIZE] = {0};
    // The buffer length is in bytes, not characters. The buffer starts zeroed, so a handle without
    // a diagnostic record gives an empty text, not garbage.
    SQLGetDiagFieldW(type, handle, 1, SQL_DIAG_MESSAGE_TEXT, buffer, (SQLSMALLINT)sizeof buffer, &length);
    buffer[DB_NAME_SIZE - 1] = 0;
    const std::string text = FromWide(run, (const wchar_t*)buffer);
    if (stop)
        PPError(run, 326, text.c_str());
    else
        RunErrorMessage(run, 326, text.c_str());
}

void ReportError(clvars* run, SQLSMALLINT type, SQLHANDLE handle, const std::string& label) {
    Report(run, type, handle, label.c_str(), true);
}

// The database file of an open handle.
std::string DbFile(clvars* run, int h) {
    CLPPVARS* pp = PPV(run);
    // For a database file, number is the entry in the script table that DbOpen got from
    // PPFindScript, counted from 1. Outside that range the result is an empty name, which only
    // affects messages.
    const int n = Name(run, h)->number;
    return n >= 1 && n <= pp->nScripts ? std::string(pp->cNames + pp->script[n].nName) : std::string();
}

// Thread entry for Watched: runs the call and leaves its result in the second half of the pair,
// where Watched reads it once the thread has ended.
DWORD WINAPI WatchedCall(LPVOID p) {
    auto* job = static_cast<std::pair<std::function<SQLRETURN()>*, SQLRETURN>*>(p);
    job->second = (*job->first)();
    return 0;
}

// A driver call that can wait on a file another program holds: when it has not returned after two
// seconds the listing says what the run waits for, and the run goes on waiting for the driver.
SQLRETURN Watched(clvars* run, const std::string& file, std::function<SQLRETURN()> call) {
    // The pair lives on this stack and the call usually captures its caller's locals by reference.
    // Both stay valid for the thread only because this function does not return before the thread
    // has ended.
    std::pair<std::function<SQLRETURN()>*, SQLRETURN> job(&call, (SQLRETURN)SQL_ERROR);
    HANDLE thread = CreateThread(nullptr, 0, WatchedCall, &job, 0, nullptr);
    // Without a thread the call is made directly: same result, only without the waiting message.
    if (thread == nullptr) return call();
    if (WaitForSingleObject(thread, 2000) == WAIT_TIMEOUT) {
        const std::string line = "Waiting for " + file +
                                 ": another program holds it (the database driver waits until it is free or "
                                 "its own time limit ends)";
        RunListLine(run, LIST_MESSAGE, line.c_str());
        // This wait must not be given a time limit: the driver may still write to the caller's
        // buffers and to the job.
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
    return job.second;
}

// Row and place of an open table loop, for a cell that does not fit.
struct LOOPPLACE {
    std::string table, file;
    int32_t row = 0;
};
// Keyed by statement handle: SelectColumns makes the entry, the fetches advance its row, and
// EndTableLoop or DbEnd removes it before the handle is freed, since a later statement may get the
// same handle value.
std::map<SQLHANDLE, LOOPPLACE> g_places;

// A fetched row whose cell did not fit its buffer stops the run naming table, row and column.
bool CellsFit(clvars* run, SQLHANDLE stmt, const std::vector<PPDBCOL>& cols) {
    const LOOPPLACE& place = g_places[stmt];
    // The indicator is the cell's full length in bytes without the terminator: 3,000 characters
    // are 6,000 bytes and fit, 3,001 are 6,002 and do not. SQL_NO_TOTAL is negative and would pass
    // the comparison, so it is tested by itself; SQL_NULL_DATA, negative too, rightly passes.
    const SQLLEN limit = (SQLLEN)sizeof(cols[0].valueW) - 2; // 3,000 characters
    for (const PPDBCOL& col : cols)
        if (col.indicator == SQL_NO_TOTAL || col.indicator > limit) {
            const std::string text = "a cell longer than 3,000 characters: table " + place.table + ", row " +
                                     std::to_string(place.row) + ", column " + col.name + " of " + place.file;
            PPError(run, 121, text.c_str());
            return false;
        }
    return true;
}

int Environment(clvars* run) {
    // One environment serves all connections of the run; the first DBOPEN makes it and later ones
    // return here.
    if (run->bOdbcConnected && run->hOdbcEnv != nullptr) return 0;
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        PPError(run, 111, "SQLAllocHandle(ENV)");
        return -1;
    }
    run->hOdbcEnv = env;
    run->bOdbcConnected = 1;
    // ODBC requires the version to be set before a connection handle is allocated from the
    // environment, so this comes ahead of the allocation in DbOpen.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0))) {
        ReportError(run, SQL_HANDLE_ENV, env, "Setting attributes");
        return -1;
    }
    return 0;
}

// For paths that have already failed or found nothing: the result is ignored so that a second
// fault does not cover the first.
void FreeStatement(SQLHANDLE stmt) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Frees a command's statement: 0, or a PP error with the command's labels.
int ReleaseStatement(clvars* run, SQLHANDLE stmt, const char* invalidLabel, const std::string& label) {
    SQLRETURN r = SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // An invalid handle has no diagnostics to read, so only the label is reported. After SQL_ERROR
    // the handle is still valid, and the driver's text can be fetched from it.
    if (r == SQL_INVALID_HANDLE) {
        PPError(run, 110, invalidLabel);
        return -1;
    }
    if (r == SQL_ERROR) {
        ReportError(run, SQL_HANDLE_STMT, stmt, label);
        return -1;
    }
    return 0;
}

// One text column of a catalog result, bound as UTF-16.
struct CatalogColumn {
    // The driver writes into this object on each fetch, so it must stay in place until the column
    // is unbound or the statement freed.
    SQLWCHAR wide[DB_NAME_SIZE];
    SQLLEN indicator;
    void Bind(clvars*, SQLHANDLE stmt, SQLUSMALLINT column) {
        wide[0] = 0;
        SQLBindCol(stmt, column, SQL_C_WCHAR, wide, sizeof wide, &indicator);
    }
    std::string Text(clvars* run) {
        if (indicator == SQL_NULL_DATA) return std::string();
        // Closes the text at the last element, so that FromWide, which reads up to a terminator,
        // cannot run past the buffer.
        wide[DB_NAME_SIZE - 1] = 0;
        return FromWide(run, (const wchar_t*)wide);
    }
};

// Reads "h;table" and finds the table in the catalog (its own spelling replaces the given one).
// 0 with the open statement; 1 not found (for *DBLINES, statement freed); -1 failed.
int TableLookup(clvars* run, const std::string& word, bool lines, int* file, SQLHANDLE* stmtOut,
                std::string& table) {
    // On success the caller owns the statement and must free it; on every other result nothing is
    // left open. The cursor is closed and the column unbound, so the same statement can serve the
    // next catalog query and the SELECT.
    int h = ReadName(run, USE_DBFILE);
    if (h < 0) return -1;
    PPNAME* f = Name(run, h);
    if (f->set != 1) {
        PPError(run, 303, "The table file");
        return -1;
    }
    if (Expect(run, ';') != 0) return -1;
    if (ReadText(run, table, 260, ';') != 0) return -1;
    f = Name(run, h);
    // A count of 1 marks a worksheet file (set in DbOpen). The Excel driver lists a sheet with a
    // trailing dollar sign, so Sheet1 is looked up as Sheet1$.
    if (f->count == 1) table += "$";
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, f->handle, &stmt))) {
        ReportError(run, SQL_HANDLE_DBC, f->handle, word + " allocate");
        return -1;
    }
    SQLRETURN r = Watched(run, DbFile(run, h), [&]() {
        // All tables are asked for and compared here with Same, so case does not matter and an
        // underscore or percent sign in the given name is not taken as a pattern.
        return Wide(run) ? SQLTablesW(stmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)L"%", SQL_NTS, nullptr, 0)
                         : SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0);
    });
    if (!SQL_SUCCEEDED(r)) {
        ReportError(run, SQL_HANDLE_STMT, stmt, word + " tables");
        FreeStatement(stmt);
        return -1;
    }
    CatalogColumn name;
    // Column 3 of the SQLTables result is the table name.
    name.Bind(run, stmt, 3);
    bool found = false;
    for (;;) {
        r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        // Success with info is a failure here: the name may have been cut, and a cut name must not
        // be compared or used in a query.
        if (r == SQL_ERROR || r == SQL_SUCCESS_WITH_INFO || r == SQL_INVALID_HANDLE) {
            ReportError(run, SQL_HANDLE_STMT, stmt, word + " fetch");
            FreeStatement(stmt);
            return -1;
        }
        std::string text = name.Text(run);
        if (Same(text, table)) {
            // From here on the catalog's spelling is used: the column query and the SELECT are
            // built from it.
            table = text;
            found = true;
            break;
        }
    }
    SQLCloseCursor(stmt);
    // The local buffer ends with this function while the statement lives on, so the binding has to
    // go first.
    SQLFreeStmt(stmt, SQL_UNBIND);
    if (!found) {
        FreeStatement(stmt);
        if (lines) return 1;
        PPError(run, 119, table.c_str());
        return -1;
    }
    *file = h;
    *stmtOut = stmt;
    return 0;
}

// The labels a command's catalog query reports its failures with: of the query, and of its fetch.
struct CatalogLabels {
    const char* columns;
    const char* fetch;
};

// The table's columns in catalog order (at most `limit`, 0 for all); 0 or -1.
int CatalogColumns(clvars* run, SQLHANDLE stmt, const std::string& table, const CatalogLabels& labels,
                   size_t limit, std::vector<std::string>& names) {
    // Runs on the statement TableLookup left open and leaves it closed and unbound, ready for
    // Execute. After a failure the statement still belongs to the caller.
    names.clear();
    SQLRETURN r;
    if (Wide(run)) {
        std::wstring w = ToWide(run, table);
        r = SQLColumnsW(stmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)w.c_str(), SQL_NTS, nullptr, 0);
    } else {
        r = SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0);
    }
    if (!SQL_SUCCEEDED(r)) {
        ReportError(run, SQL_HANDLE_STMT, stmt, labels.columns);
        return -1;
    }
    // The table name is a pattern to the catalog: rows of other tables it matches are left out.
    CatalogColumn owner, name;
    // In the SQLColumns result column 3 is the table name and column 4 the column name.
    owner.Bind(run, stmt, 3);
    name.Bind(run, stmt, 4);
    for (;;) {
        r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        if (r == SQL_ERROR || r == SQL_SUCCESS_WITH_INFO || r == SQL_INVALID_HANDLE) {
            ReportError(run, SQL_HANDLE_STMT, stmt, labels.fetch);
            SQLCloseCursor(stmt);
            SQLFreeStmt(stmt, SQL_UNBIND);
            return -1;
        }
        // For example A_B as a pattern also matches a table AXB, whose columns would otherwise be
        // mixed in.
        if (!Same(owner.Text(run), table)) continue;
        names.push_back(name.Text(run));
        // DbLines asks for a single column, since any one is enough to count rows. The limit
        // counts accepted names, not rows skipped above.
        if (limit > 0 && names.size() >= limit) break;
    }
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
    return 0;
}

// The converted text only has to live through the call, because SQLExecDirect runs the statement
// at once.
SQLRETURN Execute(clvars* run, SQLHANDLE stmt, const std::string& sql) {
    if (Wide(run)) {
        std::wstring w = ToWide(run, sql);
        return SQLExecDirectW(stmt, (SQLWCHAR*)w.c_str(), SQL_NTS);
    }
    return SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
}

// One value column of a query, bound as UTF-16 (3,000 characters).
struct ValueColumn {
    SQLWCHAR wide[DB_VALUE_SIZE];
    SQLLEN indicator;
    // Binds column 1, the only one in the SELECT of DbLines and DbFindRow. The object has to stay
    // in place as long as rows are fetched.
    void Bind(clvars*, SQLHANDLE stmt) { SQLBindCol(stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &indicator); }
    // A cell longer than the buffer was cut.
    bool Cut(clvars*) const { return indicator == SQL_NO_TOTAL || indicator > (SQLLEN)sizeof wide - 2; }
    std::string Text(clvars* run) {
        if (indicator == SQL_NULL_DATA) return std::string();
        wide[DB_VALUE_SIZE - 1] = 0;
        return FromWide(run, (const wchar_t*)wide);
    }
};

// Reads the "name=" that opens DBCOLUMN, DBLINES and DBFINDROW. The callers keep the index and
// store into the name only as their last step, after the statement has been freed.
int PlainTarget(clvars* run) {
    int index = ReadName(run, USE_PLAIN);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
    if (Expect(run, '=') != 0) return -1;
    return index;
}

// The name counts as open (set is 1) only once the connection stands; before that its number and
// count are already filled in, but other commands still refuse it.
int DbOpen(clvars* run) {
    int h = ReadName(run, USE_DBFILE);
    if (h < 0) return -1;
    if (Name(run, h)->set == 1) {
        PPError(run, 303, "The table file");
        return -1;
    }
    if (Expect(run, '=') != 0) return -1;
    std::string file;
    if (ReadText(run, file, 260, 0) != 0) return -1;
    // A path with its drive or from the root stands as given; others are in the script's folder.
    const bool absolute = file[0] == '\\' || file[0] == '/' || (file.size() > 1 && file[1] == ':');
    char composed[MAX_PATH + 1] = "";
    if (!absolute) ComposePath(composed, sizeof composed, run->szScriptDir, file.c_str(), "");
    std::string path = absolute ? file : std::string(composed);
    size_t slash = path.find_last_of("\\/");
    size_t dot = path.rfind('.');
    // A dot ahead of the last slash belongs to a folder: data.v1\book has no extension and becomes
    // data.v1\book.xls, with dot moved to the one just added.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        path += ".xls";
        dot = path.size() - 4;
    }
    std::string ext = path.substr(dot);
    // Registers the path with the scripts; the number lets DbFile name the file in later messages.
    int n = PPFindScript(run, 0, path.c_str());
    if (n < 0) return -1;
    if (Environment(run) != 0) return -1;
    PPNAME* f = Name(run, h);
    f->number = n;
    // 2 for an Access database, 1 for everything else. TableLookup reads this to decide whether a
    // table name needs the dollar sign of a worksheet.
    f->count = _stricmp(ext.c_str(), ".mdb") == 0 ? 2 : 1;
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, run->hOdbcEnv, &dbc))) {
        ReportError(run, SQL_HANDLE_ENV, run->hOdbcEnv, "DBOPEN allocate");
        return -1;
    }
    // Set before connecting, so that read-only access is already asked for when the driver opens
    // the file.
    SQLRETURN r = Wide(run) ? SQLSetConnectAttrW(dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0)
                            : SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0);
    if (!SQL_SUCCEEDED(r)) {
        ReportError(run, SQL_HANDLE_DBC, dbc, "DBOPEN set connection attributes");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return -1;
    }
    const char* excel = ";DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)}";
    std::string dbq = "DBQ=" + AttributeValue(path);
    // Three cases by extension: .xlsx, .xlsm and .xlsb with the Excel 12.0 properties, .mdb with
    // the Access driver, and every other extension as an Excel 8.0 workbook.
    std::string connect;
    if (_stricmp(ext.c_str(), ".xlsx") == 0 || _stricmp(ext.c_str(), ".xlsm") == 0 ||
        _stricmp(ext.c_str(), ".xlsb") == 0)
        connect = "Provider=Microsoft.ACE.OLEDB.12.0;" + dbq + excel +
                  ";Extended Properties='Excel 12.0 Xml;HDR=Yes;IMEX=1;MAXSCANROWS=16'";
    else if (f->count == 2)
        connect = dbq + ";DRIVER={Microsoft Access Driver (*.mdb)}";
    else
        connect = dbq + excel + ";Extended Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'";
    SQLSMALLINT outLength = 0;
    if (Wide(run)) {
        std::wstring w = ToWide(run, connect);
        SQLWCHAR out[DB_NAME_SIZE];
        // Connecting is where the driver opens the file, so it is watched. The captured text and
        // buffers are locals that outlive the call, as Watched waits for its end.
        r = Watched(run, path, [&]() {
            return SQLDriverConnectW(dbc, run->hwndBoxOwner, (SQLWCHAR*)w.c_str(), (SQLSMALLINT)w.size(), out,
                                     DB_NAME_SIZE, &outLength, SQL_DRIVER_NOPROMPT);
        });
    } else {
        SQLCHAR out[DB_NAME_SIZE];
        r = Watched(run, path, [&]() {
            return SQLDriverConnect(dbc, run->hwndBoxOwner, (SQLCHAR*)connect.c_str(),
                                    (SQLSMALLINT)connect.size(), out, DB_NAME_SIZE, &outLength,
                                    SQL_DRIVER_NOPROMPT);
        });
    }
    // Success with info is a connection like any other. On a failure the connection string is
    // listed first, then the driver's text, which must be read before the handle is freed.
    if (r == SQL_ERROR || r == SQL_INVALID_HANDLE || r == SQL_NO_DATA) {
        RunErrorMessage(run, r == SQL_NO_DATA ? 318 : 314, connect.c_str());
        ReportError(run, SQL_HANDLE_DBC, dbc, "DBOPEN driver connect");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return -1;
    }
    f = Name(run, h);
    f->handle = dbc;
    f->set = 1;
    return 0;
}

// Refuses a file that is not open or that a running table loop still reads, then disconnects and
// frees the connection, in the order ODBC requires.
int DbClose(clvars* run) {
    int h = ReadName(run, USE_DBFILE);
    if (h < 0) return -1;
    PPNAME* f = Name(run, h);
    if (f->set != 1) {
        PPError(run, 306, "*DBCLOSE");
        return -1;
    }
    // A table loop's name holds the index of its database file in number (set in DbLoop).
    // Disconnecting under such a loop would take away the statement it fetches from.
    for (const PPLOOP& loop : Lang(run)->loops)
        if (loop.kind == LOOP_DB && Name(run, loop.index)->number == h) {
            PPError(run, 306, "*DBCLOSE");
            return -1;
        }
    // The name is closed first but keeps its handle until that is freed, so DbEnd, which goes by
    // the handle, still finds the connection after a failed disconnect.
    f->set = 0;
    SQLHANDLE dbc = f->handle;
    SQLRETURN r = SQLDisconnect(dbc);
    if (r == SQL_INVALID_HANDLE) {
        PPError(run, 110, "DBCLOSE 1");
        return -1;
    }
    if (r == SQL_ERROR) {
        ReportError(run, SQL_HANDLE_DBC, dbc, "DBCLOSE disconnect");
        return -1;
    }
    r = SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (r == SQL_INVALID_HANDLE) {
        PPError(run, 110, "DBCLOSE 2");
        return -1;
    }
    if (r == SQL_ERROR) {
        ReportError(run, SQL_HANDLE_DBC, dbc, "DBCLOSE free");
        return -1;
    }
    Name(run, h)->handle = nullptr;
    return 0;
}

// Sets the target to 1 when the table has the column and 0 when not. A missing table is an error,
// unlike a missing column.
int DbColumn(clvars* run) {
    int i = PlainTarget(run);
    if (i < 0) return -1;
    int h = 0;
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    std::string table, column;
    if (TableLookup(run, "DBCOLUMN", false, &h, &stmt, table) != 0) return -1;
    if (Expect(run, ';') != 0 || ReadText(run, column, DB_NAME_SIZE, 0) != 0) {
        FreeStatement(stmt);
        return -1;
    }
    std::vector<std::string> names;
    if (CatalogColumns(run, stmt, table, {"DBCOLUMN columns", "DBCOLUMN fetch (2)"}, 0, names) != 0) {
        FreeStatement(stmt);
        return -1;
    }
    bool found = false;
    for (const std::string& n : names)
        found = found || Same(n, column);
    if (ReleaseStatement(run, stmt, "DBCOLUMN", "DBCOLUMN free") != 0) return -1;
    SetNumber(Name(run, i), found ? 1 : 0);
    return 0;
}

// Counts the rows by fetching the table's first column to the end; the driver is not asked for a
// count.
int DbLines(clvars* run) {
    int i = PlainTarget(run);
    if (i < 0) return -1;
    int h = 0;
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    std::string table;
    int found = TableLookup(run, "DBLINES", true, &h, &stmt, table);
    if (found < 0) return -1;
    if (found == 1) {
        // A table that is not there clears the target and is no error, while an empty table gives
        // the number 0.
        ClearValue(Name(run, i));
        return 0;
    }
    std::vector<std::string> names;
    if (CatalogColumns(run, stmt, table, {"DBLINES columns", "DBLINES fetch(2)"}, 1, names) != 0) {
        FreeStatement(stmt);
        return -1;
    }
    int32_t count = 0;
    // A table without columns cannot be selected from and counts 0 rows.
    if (!names.empty()) {
        if (!SQL_SUCCEEDED(Execute(run, stmt, "SELECT " + Quoted(names[0]) + " FROM " + Quoted(table)))) {
            ReportError(run, SQL_HANDLE_STMT, stmt, "DBLINES execute");
            FreeStatement(stmt);
            return -1;
        }
        ValueColumn value;
        value.Bind(run, stmt);
        for (;;) {
            // Only the result of the fetch matters, so a row whose cell is NULL or was cut counts
            // too.
            SQLRETURN r = SQLFetch(stmt);
            if (r == SQL_NO_DATA) break;
            if (r == SQL_ERROR || r == SQL_INVALID_HANDLE) {
                // The count ends at a failed fetch; the driver's text is listed.
                Report(run, SQL_HANDLE_STMT, stmt, "DBLINES fetch(3)", false);
                break;
            }
            ++count;
        }
        SQLCloseCursor(stmt);
    }
    if (ReleaseStatement(run, stmt, "DBCOLUMN", "DBLINES free") != 0) return -1;
    SetNumber(Name(run, i), count);
    return 0;
}

// Sets the target to the number, from 1, of the first row whose cell matches, or 0 when none does.
// With the cells a, b, B and the text 'B' the result is 2, since case is ignored.
int DbFindRow(clvars* run) {
    int i = PlainTarget(run);
    if (i < 0) return -1;
    int h = 0;
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    std::string table, column, text;
    if (TableLookup(run, "DBFINDROW", false, &h, &stmt, table) != 0) return -1;
    bool number = false;
    int32_t wanted = 0;
    bool read =
        Expect(run, ';') == 0 && ReadText(run, column, DB_NAME_SIZE, '=') == 0 && Expect(run, '=') == 0;
    if (read) {
        // The first character picks the comparison: a quote starts a text, a digit or an opening
        // bracket an arithmetic value, anything else is a plain name whose text is compared as
        // text even if it looks like a number.
        char c = Cur(run);
        if (Plain(run) && c == '\'') {
            read = ReadText(run, text, PP_TEXT_MAX + 1, 0) == 0;
        } else if (Plain(run) && (IsDigit(c) || c == '[')) {
            wanted = Arithmetic(run, -1);
            number = true;
            // Any integer may be a valid value, so a fault in the arithmetic shows in Stopped and
            // not in the result.
            read = !Stopped(run);
        } else {
            int index = ReadName(run, USE_PLAIN);
            read = index >= 0;
            if (read) text = Name(run, index)->text;
        }
    }
    if (!read) {
        FreeStatement(stmt);
        return -1;
    }
    std::vector<std::string> names;
    if (CatalogColumns(run, stmt, table, {"DBFINDROW columns", "DBFINDROW fetch (2)"}, 0, names) != 0) {
        FreeStatement(stmt);
        return -1;
    }
    std::string catalogName;
    // The first catalog name that matches wins; its spelling goes into the SELECT.
    for (const std::string& n : names)
        if (catalogName.empty() && Same(n, column)) catalogName = n;
    if (catalogName.empty()) {
        FreeStatement(stmt);
        PPError(run, 120, column.c_str());
        return -1;
    }
    if (!SQL_SUCCEEDED(Execute(run, stmt, "SELECT " + Quoted(catalogName) + " FROM " + Quoted(table)))) {
        ReportError(run, SQL_HANDLE_STMT, stmt, "DBFINDROW execute");
        FreeStatement(stmt);
        return -1;
    }
    ValueColumn value;
    value.Bind(run, stmt);
    int32_t row = 0, match = 0;
    for (;;) {
        SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        if (r == SQL_SUCCESS_WITH_INFO) Report(run, SQL_HANDLE_STMT, stmt, "DBFINDROW fetch(3)", false);
        if (r == SQL_ERROR || r == SQL_INVALID_HANDLE) {
            ReportError(run, SQL_HANDLE_STMT, stmt, "DBFINDROW fetch(4)");
            FreeStatement(stmt);
            return -1;
        }
        // Counted before the cell is looked at, so that skipped cells do not shift the numbers of
        // the rows after them.
        ++row;
        if (value.Cut(run)) continue; // longer than any text it is compared with
        std::string cell = Trimmed(value.Text(run));
        // In a numeric search an empty cell or one that does not parse as an integer is simply no
        // match. In a text search the cell has lost its outer blanks, while the text sought is
        // compared as it was read.
        int32_t v = 0;
        bool hit = number ? !cell.empty() && PPParseInteger(run, cell.c_str(), &v) == 0 && v == wanted
                          : Same(cell, text);
        if (hit) {
            match = row;
            break;
        }
    }
    SQLCloseCursor(stmt);
    if (ReleaseStatement(run, stmt, "DBCOLUMN", "DBFINDROW free") != 0) return -1;
    SetNumber(Name(run, i), match);
    return 0;
}

// A column of a loop's list; PP error 121 past DB_MAX_COLS.
bool AddColumn(clvars* run, std::vector<PPDBCOL>& cols, const std::string& name) {
    if (cols.size() >= (size_t)DB_MAX_COLS) {
        PPError(run, 121, "CLPPMAXDBCOLS");
        return false;
    }
    cols.emplace_back();
    // The size includes the terminator, so a longer name is cut to 1,024 characters.
    lstrcpynA(cols.back().name, name.c_str(), DB_NAME_SIZE);
    return true;
}

// The loop's columns: those named after ';' (each to be found in the table, PP error 120, and given
// its name as the table spells it), else all of the table's.
int LoopColumns(clvars* run, SQLHANDLE stmt, const std::string& table, std::vector<PPDBCOL>& cols) {
    // Fills cols in the order of the SELECT. A named list is read completely before the catalog is
    // asked; without a list, a table of more than 256 columns fails in AddColumn.
    std::vector<std::string> names;
    if (!(Plain(run) && Cur(run) == ';')) {
        if (CatalogColumns(run, stmt, table, {"DBLOOP columns(2)", "DBLOOP fetch(2)"}, 0, names) != 0)
            return -1;
        for (const std::string& n : names) {
            if (!AddColumn(run, cols, n)) return -1;
            cols.back().found = 1;
        }
        return 0;
    }
    if (Next(run) != 0) return -1;
    for (;;) {
        std::string name;
        if (ReadText(run, name, DB_NAME_SIZE, ',') != 0 || !AddColumn(run, cols, name)) return -1;
        if (!(Plain(run) && Cur(run) == ',')) break;
        if (Next(run) != 0) return -1;
    }
    if (CatalogColumns(run, stmt, table, {"DBLOOP columns", "DBLOOP bind"}, 0, names) != 0) return -1;
    for (PPDBCOL& col : cols) {
        for (const std::string& n : names)
            if (!col.found && Same(n, col.name)) {
                // The catalog's spelling replaces the script's, for the SELECT and for the
                // comparison in TableValue. Once found is set, later names leave the column alone.
                lstrcpynA(col.name, n.c_str(), DB_NAME_SIZE);
                col.found = 1;
            }
        if (!col.found) {
            PPError(run, 120, col.name);
            return -1;
        }
    }
    return 0;
}

// The SELECT of the loop's columns, each bound to its value buffer; the loop's place in the table.
int SelectColumns(clvars* run, SQLHANDLE stmt, const std::string& table, const std::string& file,
                  std::vector<PPDBCOL>& cols) {
    // For the columns Name and Age of Sheet1$ this gives SELECT "Name", "Age" FROM "Sheet1$".
    std::string sql = "SELECT ";
    for (size_t k = 0; k < cols.size(); ++k)
        sql += (k > 0 ? ", " : "") + Quoted(cols[k].name);
    sql += " FROM " + Quoted(table);
    if (!SQL_SUCCEEDED(Watched(run, file, [&]() { return Execute(run, stmt, sql); }))) {
        ReportError(run, SQL_HANDLE_STMT, stmt, "DBLOOP execute");
        return -1;
    }
    LOOPPLACE& place = g_places[stmt];
    place.table = table;
    place.file = file;
    place.row = 0;
    // The driver keeps the addresses of these buffers and writes to them on every fetch, so cols
    // must not grow or be copied elsewhere while the loop runs. Element k is column k + 1 of the
    // result.
    for (size_t k = 0; k < cols.size(); ++k) {
        PPDBCOL& col = cols[k];
        SQLBindCol(stmt, (SQLUSMALLINT)(k + 1), SQL_C_WCHAR, col.valueW, sizeof col.valueW, &col.indicator);
    }
    return 0;
}

// The rows fetched up to the start row (PP error 318 when the table ends before).
int FetchStart(clvars* run, SQLHANDLE stmt, const std::string& file, int32_t start,
               const std::vector<PPDBCOL>& cols) {
    // Rows are stepped over one by one. With a start of 3 three fetches are made, the third row
    // stays in the buffers for the first pass, and the place's row is 3. Only the first fetch is
    // watched.
    for (int32_t k = 0; k < start; ++k) {
        SQLRETURN r = k == 0 ? Watched(run, file, [&]() { return SQLFetch(stmt); }) : SQLFetch(stmt);
        if (r == SQL_NO_DATA) {
            PPError(run, 318, "DBLOOP start");
            return -1;
        }
        if (r == SQL_ERROR || r == SQL_INVALID_HANDLE) {
            ReportError(run, SQL_HANDLE_STMT, stmt, "DBLOOP fetch(4)");
            return -1;
        }
        // Counted before anything is reported, so a message about a cell names the row just
        // fetched.
        ++g_places[stmt].row;
        if (r == SQL_SUCCESS_WITH_INFO) {
            // Listed with the driver's text; the row is used.
            Report(run, SQL_HANDLE_STMT, stmt, "DBLOOP fetch(3)", false);
            // A cut cell comes with success with info, so the check is needed only here, and only
            // for the start row: the rows before it are never used.
            if (k + 1 == start && !CellsFit(run, stmt, cols)) return -1;
        }
    }
    return 0;
}

// The start row of [*DBLOOP t=(n)...]: 1 without one; 0 with a fault.
int32_t LoopStartRow(clvars* run) {
    if (!(Plain(run) && Cur(run) == '(')) return 1;
    int32_t start = Arithmetic(run, -1);
    // Asked before the range check, so that a fault in the arithmetic is not reported a second
    // time as a bad start row.
    if (Stopped(run)) return 0;
    if (start < 1) {
        PPError(run, 306, "DBLOOP start row");
        return 0;
    }
    return start;
}

// Checks the loop's name, finds the table, selects and binds the columns, opens the loop and
// fetches up to the start row, so the body's first pass already has its row.
int DbLoop(clvars* run) {
    PPLANG* lang = Lang(run);
    int t = ReadName(run, USE_TABLELOOP);
    if (t < 0 || LoopIndexCheck(run, t, 0) != 0) return -1;
    if (Name(run, t)->set == 1) {
        PPError(run, 302, Name(run, t)->name);
        return -1;
    }
    if (Expect(run, '=') != 0) return -1;
    const int32_t start = LoopStartRow(run);
    if (start < 1) return -1;
    int h = 0;
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    std::string table;
    if (TableLookup(run, "DBLOOP", false, &h, &stmt, table) != 0) return -1;
    // From here the loop owns the statement; PPEnd frees it after a fault.
    PPNAME* tp = Name(run, t);
    tp->set = 1;
    tp->number = h;
    tp->handle = stmt;
    tp->count = 0;
    std::vector<PPDBCOL>& cols = lang->columns[t];
    cols.clear();
    // Room for the largest list at once: the vector then never moves its elements, whose buffers
    // SelectColumns hands to the driver.
    cols.reserve(DB_MAX_COLS);
    if (LoopColumns(run, stmt, table, cols) != 0) return -1;
    Name(run, t)->count = (int32_t)cols.size();
    const std::string file = DbFile(run, h);
    if (SelectColumns(run, stmt, table, file, cols) != 0) return -1;
    if (LoopIndexCheck(run, t, 0) != 0 || OpenLoop(run, t, LOOP_DB) != 0) return -1;
    if (!(Plain(run) && Cur(run) == ']')) {
        CharError(run, 311);
        return -1;
    }
    // DbLoopEnd returns to this position for each further pass, so it is taken only after the
    // command has been read up to its closing bracket.
    TakeStart(run, lang->loops.back());
    return FetchStart(run, stmt, file, start, cols);
}

// Returns 1 when another row was fetched and the body runs again, 0 when the loop has ended, and
// -1 after a fault.
int DbLoopEnd(clvars* run) {
    PPLANG* lang = Lang(run);
    int t = ReadName(run, USE_TABLELOOP);
    if (t < 0) return -1;
    // Only the innermost open loop can be ended, so loops must close in the reverse order of their
    // opening.
    if (lang->loops.empty() || lang->loops.back().index != t || Name(run, t)->set != 1) {
        PPError(run, 306, "*DBEND");
        return -1;
    }
    PPLOOP& loop = lang->loops.back();
    SQLHANDLE stmt = Name(run, t)->handle;
    // With last set no further row is fetched and the loop ends as if the table had run out.
    if (!loop.last) {
        SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
            ++g_places[stmt].row;
            if (r == SQL_SUCCESS_WITH_INFO) {
                Report(run, SQL_HANDLE_STMT, stmt, "DBEND fetch (1)", false);
                if (!CellsFit(run, stmt, lang->columns[t])) return -1;
            }
            if (!(Plain(run) && Cur(run) == ']')) {
                PPError(run, 311, "*DBEND");
                return -1;
            }
            ++loop.pass;
            // Moves the reading position back to the start of the body, which now sees the new row
            // in the same buffers.
            run->ppPos = loop.start;
            return 1;
        }
        if (r != SQL_NO_DATA) {
            ReportError(run, SQL_HANDLE_STMT, stmt, "DBEND fetch (2)");
            return -1;
        }
    }
    return EndTableLoop(run, t, true);
}

} // namespace

int DbCommand(clvars* run) {
    if (MatchChar(run, 'O') == 0) return MatchWord(run, "PEN") != 0 ? -1 : DbOpen(run);
    if (MatchChar(run, 'C') == 0) {
        if (MatchChar(run, 'L') == 0) return MatchWord(run, "OSE") != 0 ? -1 : DbClose(run);
        return MatchWord(run, "OLUMN") != 0 ? -1 : DbColumn(run);
    }
    if (MatchChar(run, 'L') == 0) {
        if (MatchChar(run, 'I') == 0) return MatchWord(run, "NES") != 0 ? -1 : DbLines(run);
        return MatchWord(run, "OOP") != 0 ? -1 : DbLoop(run);
    }
    if (MatchChar(run, 'F') == 0) return MatchWord(run, "INDROW") != 0 ? -1 : DbFindRow(run);
    if (MatchChar(run, 'E') == 0) return MatchWord(run, "ND") != 0 ? -1 : DbLoopEnd(run);
    CharError(run, 304);
    return -1;
}

int EndTableLoop(clvars* run, int t, bool comparePush) {
    PPLANG* lang = Lang(run);
    // Kept in a local, because the name's own handle is cleared before the statement is freed.
    SQLHANDLE stmt = Name(run, t)->handle;
    SQLCloseCursor(stmt);
    // The push level noted in the loop must again be the index of the top entry, or -1 with none:
    // a push made in the body and still open there is error 307.
    if (comparePush && lang->loops.back().pushLevel != (int32_t)lang->pushes.size() - 1) {
        PPError(run, 307, "*DBEND");
        return -1;
    }
    CloseLoop(run);
    g_places.erase(stmt);
    PPNAME* tp = Name(run, t);
    // Cleared before the free, so DbEnd does not free the same statement again. The column buffers
    // can go while still bound, since no fetch follows.
    tp->set = 0;
    tp->handle = nullptr;
    lang->columns.erase(t);
    SQLRETURN r = SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (r == SQL_INVALID_HANDLE) {
        PPError(run, 110, "DBEND end");
        return -1;
    }
    if (r == SQL_ERROR) {
        ReportError(run, SQL_HANDLE_STMT, stmt, "DBEND free");
        return -1;
    }
    return 0;
}

// Reads ".column" after a table name and gives that cell of the loop's current row. Nothing is
// fetched here; the buffers hold what DbLoop or DbLoopEnd fetched last.
int TableValue(clvars* run, int index, char terminator, std::string& out) {
    PPLANG* lang = Lang(run);
    PPNAME* tp = Name(run, index);
    if (tp == nullptr || tp->set != 1 || LoopOf(run, index) < 0) {
        PPError(run, 303, "The table name");
        return -1;
    }
    if (Expect(run, '.') != 0) return -1;
    std::string column;
    if (ReadText(run, column, DB_NAME_SIZE, terminator) != 0) return -1;
    std::vector<PPDBCOL>& cols = lang->columns[index];
    const PPDBCOL* col = nullptr;
    for (const PPDBCOL& c : cols)
        if (col == nullptr && Same(c.name, column)) col = &c;
    if (col == nullptr) {
        PPError(run, 325, column.c_str());
        return -1;
    }
    // The name must be followed by the closing bracket or by the caller's terminator, if there is
    // one.
    if (!(Plain(run) && (Cur(run) == ']' || (terminator != 0 && Cur(run) == terminator)))) {
        CharError(run, 311);
        return -1;
    }
    std::string value;
    if (col->indicator != SQL_NULL_DATA) {
        wchar_t w[DB_VALUE_SIZE];
        // Works on a copy, so the terminator can be set without touching the buffer bound to the
        // driver. A NULL cell skips this and gives an empty text.
        memcpy(w, col->valueW, sizeof w);
        w[DB_VALUE_SIZE - 1] = 0;
        value = FromWide(run, w);
    }
    value = Trimmed(value);
    // Measured after trimming, so outer blanks do not count. For example 1,200 characters of three
    // UTF-8 bytes each fit the buffer but make 3,600 bytes.
    if (value.size() > PP_TEXT_MAX) {
        // At most 3,000 characters, but more bytes than the preprocessor's texts hold (UTF-8 text):
        // refused, not cut.
        const LOOPPLACE& place = g_places[Name(run, index)->handle];
        const std::string text = "a cell of more than 3,000 bytes of text: table " + place.table + ", row " +
                                 std::to_string(place.row) + ", column " + col->name + " of " + place.file;
        PPError(run, 121, text.c_str());
        return -1;
    }
    // With bNoPpInDb the cell's text is handed over as it stands; otherwise it goes through
    // EvaluateText, so preprocessor text in a cell takes effect.
    if (value.empty() || run->bNoPpInDb) {
        out = value;
        return 0;
    }
    return EvaluateText(run, value, out);
}

// Releases what the run still holds, whether or not its loops and files were closed. Results are
// ignored, and a second call finds only cleared handles.
void DbEnd(clvars* run) {
    PPLANG* lang = Lang(run);
    // Statements go before connections: SQLDisconnect drops the statements of its connection, and
    // their handles could not be used afterwards.
    for (PPNAME& p : lang->names)
        if (p.use == USE_TABLELOOP && p.handle != nullptr) {
            g_places.erase(p.handle);
            SQLCloseCursor(p.handle);
            SQLFreeHandle(SQL_HANDLE_STMT, p.handle);
            p.handle = nullptr;
            p.set = 0;
        }
    lang->columns.clear();
    // Goes by the handle and not by set, so a file whose DBCLOSE failed halfway is released too.
    for (PPNAME& p : lang->names)
        if (p.use == USE_DBFILE && p.handle != nullptr) {
            SQLDisconnect(p.handle);
            SQLFreeHandle(SQL_HANDLE_DBC, p.handle);
            p.handle = nullptr;
            p.set = 0;
        }
}

} // namespace pplang
