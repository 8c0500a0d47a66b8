/* An ODBC driver registered under the worksheet and database driver names (by scripts/setup.sh for
 * users, by the build for the tests). It turns "DBQ=<Windows path>" into the SQLite driver's
 * "Database=<Unix path>" and hands every call to the SQLite driver, which this library is linked
 * against (the driver manager finds the other entry points there). Built with LOG_FILE, it also
 * writes each connection string and SQL text it is given to that log. */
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

SQLRETURN SQLExecDirect(SQLHANDLE stmt, SQLCHAR* text, SQLINTEGER length) {
    typedef SQLRETURN (*Fn)(SQLHANDLE, SQLCHAR*, SQLINTEGER);
    Fn fn = (Fn)real("SQLExecDirect");
    if (fn == NULL) return SQL_ERROR;
    logLine("sql", text, length == SQL_NTS ? -1 : length);
    return fn(stmt, text, length);
}
