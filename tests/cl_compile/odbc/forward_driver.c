/* An ODBC driver registered under the worksheet and database driver names (by scripts/setup.sh for
 * users, by the build for the tests). It turns "DBQ=<Windows path>" into the SQLite driver's
 * "Database=<Unix path>" and hands every call to the SQLite driver, which this library is linked
 * against (the driver manager finds the other entry points there). Built with LOG_FILE, it also
 * writes each connection string and SQL text it is given to that log; built with WITH_INFO_ROWS (the
 * tests' build), it fetches the rows of the worksheet Info$ "with information". */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef short SQLRETURN;
typedef short SQLSMALLINT;
typedef unsigned short SQLUSMALLINT;
typedef int SQLINTEGER;
typedef unsigned char SQLCHAR;
typedef void* SQLHANDLE;

#define SQL_ERROR (-1)
#define SQL_NTS (-3)

static void* real(const char* name) {
    static void* lib;
    if (lib == NULL) lib = dlopen(REAL_DRIVER, RTLD_NOW);
    return lib != NULL ? dlsym(lib, name) : NULL;
}

static void logLine(const char* kind, const SQLCHAR* text, int length) {
#ifndef LOG_FILE
    (void)kind;
    (void)text;
    (void)length;
    return;
#else
    FILE* f = fopen(LOG_FILE, "a");
    if (f == NULL) return;
    if (length < 0) length = (int)strlen((const char*)text);
    fprintf(f, "%s: %.*s\n", kind, length, (const char*)text);
    fclose(f);
#endif
}

/* Windows path to Unix path through the prefix's drive links (z: is /). */
static void unixPath(const char* win, char* out, size_t size) {
    const char* prefix = getenv("WINEPREFIX");
    char lower = win[0] >= 'A' && win[0] <= 'Z' ? (char)(win[0] + 32) : win[0];
    if (win[0] != 0 && win[1] == ':') {
        if (lower == 'z')
            snprintf(out, size, "%s", win + 2);
        else
            snprintf(out, size, "%s/dosdevices/%c:%s", prefix != NULL ? prefix : ".", lower, win + 2);
    } else {
        snprintf(out, size, "%s", win);
    }
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
}

SQLRETURN SQLDriverConnect(SQLHANDLE dbc, void* hwnd, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                           SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    typedef SQLRETURN (*Fn)(SQLHANDLE, void*, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                            SQLUSMALLINT);
    Fn fn = (Fn)real("SQLDriverConnect");
    if (fn == NULL) return SQL_ERROR;
    int length = inLength == SQL_NTS ? (int)strlen((const char*)in) : inLength;
    logLine("connect", in, length);
    char text[8192];
    snprintf(text, sizeof text, "%.*s", length, (const char*)in);
    /* DBQ's value: as it stands up to ';', or in braces with "}}" for '}'. */
    char path[2048] = "";
    char* dbq = NULL;
    for (char* p = text; *p; ++p)
        if ((p == text || p[-1] == ';') && strncasecmp(p, "DBQ=", 4) == 0) {
            dbq = p + 4;
            break;
        }
    if (dbq == NULL) return fn(dbc, hwnd, in, inLength, out, outMax, outLength, completion);
    size_t n = 0;
    if (*dbq == '{') {
        for (char* p = dbq + 1; *p && n + 1 < sizeof path; ++p) {
            if (*p == '}') {
                if (p[1] != '}') break;
                ++p;
            }
            path[n++] = *p;
        }
    } else {
        for (char* p = dbq; *p && *p != ';' && n + 1 < sizeof path; ++p)
            path[n++] = *p;
    }
    path[n] = 0;
    char file[4096];
    unixPath(path, file, sizeof file);
    /* The SQLite driver reads its attributes up to ';' with no quoting: such a path goes through a
     * link of our own. */
    char link[256] = "";
    if (strchr(file, ';') != NULL) {
        snprintf(link, sizeof link, "/tmp/zarpo-odbc-%d-%p.db", (int)getpid(), dbc);
        unlink(link);
        if (symlink(file, link) == 0) snprintf(file, sizeof file, "%s", link);
    }
    char given[8192];
    /* Never a new empty database where a file is missing. */
    snprintf(given, sizeof given, "Database=%s;NoCreat=1", file);
    SQLRETURN r = fn(dbc, hwnd, (SQLCHAR*)given, SQL_NTS, out, outMax, outLength, completion);
    /* The driver holds the file open from here. */
    if (link[0] != 0) unlink(link);
    return r;
}

#ifdef WITH_INFO_ROWS
/* Test build: the rows of the worksheet "Info$" are fetched "with information", with a note of this
 * driver's own as the diagnostic, as a driver reports a row it has something to say about. */
#define SQL_SUCCESS 0
#define SQL_SUCCESS_WITH_INFO 1
#define SQL_NO_DATA 100
#define SQL_HANDLE_STMT 3
#define SQL_DIAG_NUMBER 2
#define SQL_DIAG_SQLSTATE 4
#define SQL_DIAG_NATIVE 5
#define SQL_DIAG_MESSAGE_TEXT 6
#define SQL_DROP 1

static const char kNote[] = "Note of the test driver for this row";
static SQLHANDLE infoStmt[64];
static int infoPending[64];

static int infoSlot(SQLHANDLE stmt) {
    for (int i = 0; i < 64; ++i)
        if (infoStmt[i] == stmt) return i;
    return -1;
}

static void infoMark(SQLHANDLE stmt, int on) {
    int s = infoSlot(stmt);
    if (s < 0 && on) s = infoSlot(NULL);
    if (s < 0) return;
    infoStmt[s] = on ? stmt : NULL;
    infoPending[s] = 0;
}

static int infoNow(SQLSMALLINT type, SQLHANDLE h) {
    int s = type == SQL_HANDLE_STMT ? infoSlot(h) : -1;
    return s >= 0 && infoPending[s];
}

static void copyText(const char* text, SQLCHAR* out, SQLSMALLINT max, SQLSMALLINT* length) {
    if (length != NULL) *length = (SQLSMALLINT)strlen(text);
    if (out != NULL && max > 0) snprintf((char*)out, (size_t)max, "%s", text);
}
#endif

SQLRETURN SQLExecDirect(SQLHANDLE stmt, SQLCHAR* text, SQLINTEGER length) {
    typedef SQLRETURN (*Fn)(SQLHANDLE, SQLCHAR*, SQLINTEGER);
    Fn fn = (Fn)real("SQLExecDirect");
    if (fn == NULL) return SQL_ERROR;
    logLine("sql", text, length == SQL_NTS ? -1 : length);
#ifdef WITH_INFO_ROWS
    {
        char sql[4096];
        snprintf(sql, sizeof sql, "%.*s", length == SQL_NTS ? (int)strlen((const char*)text) : (int)length,
                 (const char*)text);
        infoMark(stmt, strstr(sql, "\"Info$\"") != NULL);
    }
#endif
    return fn(stmt, text, length);
}

#ifdef WITH_INFO_ROWS
SQLRETURN SQLFetch(SQLHANDLE stmt) {
    typedef SQLRETURN (*Fn)(SQLHANDLE);
    Fn fn = (Fn)real("SQLFetch");
    if (fn == NULL) return SQL_ERROR;
    SQLRETURN r = fn(stmt);
    int s = infoSlot(stmt);
    if (s < 0) return r;
    infoPending[s] = r == SQL_SUCCESS;
    return infoPending[s] ? SQL_SUCCESS_WITH_INFO : r;
}

SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                        SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
    typedef SQLRETURN (*Fn)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*);
    if (infoNow(type, h)) {
        if (rec != 1) return SQL_NO_DATA;
        if (state != NULL) memcpy(state, "01000", 6);
        if (native != NULL) *native = 0;
        copyText(kNote, message, max, length);
        return SQL_SUCCESS;
    }
    Fn fn = (Fn)real("SQLGetDiagRec");
    return fn == NULL ? SQL_ERROR : fn(type, h, rec, state, native, message, max, length);
}

SQLRETURN SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, void* info,
                          SQLSMALLINT max, SQLSMALLINT* length) {
    typedef SQLRETURN (*Fn)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, void*, SQLSMALLINT,
                            SQLSMALLINT*);
    if (infoNow(type, h)) {
        if (rec == 0 && id == SQL_DIAG_NUMBER) {
            if (info != NULL) *(SQLINTEGER*)info = 1;
            return SQL_SUCCESS;
        }
        if (rec == 1 && id == SQL_DIAG_MESSAGE_TEXT) {
            copyText(kNote, (SQLCHAR*)info, max, length);
            return SQL_SUCCESS;
        }
        if (rec == 1 && id == SQL_DIAG_SQLSTATE) {
            copyText("01000", (SQLCHAR*)info, max, length);
            return SQL_SUCCESS;
        }
        if (rec == 1 && id == SQL_DIAG_NATIVE) {
            if (info != NULL) *(SQLINTEGER*)info = 0;
            return SQL_SUCCESS;
        }
        if (rec > 1) return SQL_NO_DATA;
    }
    Fn fn = (Fn)real("SQLGetDiagField");
    return fn == NULL ? SQL_ERROR : fn(type, h, rec, id, info, max, length);
}

/* The older call hands each record once. */
SQLRETURN SQLError(SQLHANDLE env, SQLHANDLE dbc, SQLHANDLE stmt, SQLCHAR* state, SQLINTEGER* native,
                   SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
    typedef SQLRETURN (*Fn)(SQLHANDLE, SQLHANDLE, SQLHANDLE, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*);
    if (stmt != NULL && infoNow(SQL_HANDLE_STMT, stmt)) {
        infoPending[infoSlot(stmt)] = 0;
        if (state != NULL) memcpy(state, "01000", 6);
        if (native != NULL) *native = 0;
        copyText(kNote, message, max, length);
        return SQL_SUCCESS;
    }
    Fn fn = (Fn)real("SQLError");
    return fn == NULL ? SQL_ERROR : fn(env, dbc, stmt, state, native, message, max, length);
}

SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
    typedef SQLRETURN (*Fn)(SQLSMALLINT, SQLHANDLE);
    if (type == SQL_HANDLE_STMT) infoMark(h, 0);
    Fn fn = (Fn)real("SQLFreeHandle");
    return fn == NULL ? SQL_ERROR : fn(type, h);
}

SQLRETURN SQLFreeStmt(SQLHANDLE h, SQLUSMALLINT option) {
    typedef SQLRETURN (*Fn)(SQLHANDLE, SQLUSMALLINT);
    if (option == SQL_DROP) infoMark(h, 0);
    Fn fn = (Fn)real("SQLFreeStmt");
    return fn == NULL ? SQL_ERROR : fn(h, option);
}
#endif
