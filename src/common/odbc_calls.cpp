// The ODBC calls the programs make, with odbc32 loaded on the first of them rather than at the start:
// the driver manager and what it pulls in cost every start, and only a run that opens a database uses
// them. These definitions stand in for the import library's (the programs do not link odbc32), so the
// callers include <sql.h> as usual. When odbc32 or an entry is missing, a call fails with SQL_ERROR,
// as a call the driver manager refuses.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>

namespace {

HMODULE Odbc32() {
    static std::atomic<HMODULE> module{nullptr};
    HMODULE loaded = module.load(std::memory_order_acquire);
    if (loaded == nullptr) {
        loaded = LoadLibraryA("odbc32.dll");
        if (loaded != nullptr) module.store(loaded, std::memory_order_release);
    }
    return loaded;
}

// The entry of odbc32 by name, kept in its slot once found; nullptr when missing.
template <typename Function> Function Entry(std::atomic<Function>& slot, const char* name) {
    Function entry = slot.load(std::memory_order_acquire);
    if (entry != nullptr) return entry;
    HMODULE module = Odbc32();
    if (module == nullptr) return nullptr;
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry != nullptr) slot.store(entry, std::memory_order_release);
    return entry;
}

} // namespace

// The body of a stand-in: odbc32's entry of the same name called with the arguments.
#define ODBC_CALL(name, ...)                                                                                 \
    static std::atomic<decltype(&name)> slot{nullptr};                                                       \
    const auto entry = Entry(slot, #name);                                                                   \
    return entry != nullptr ? entry(__VA_ARGS__) : (SQLRETURN)SQL_ERROR

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    ODBC_CALL(SQLAllocHandle, type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    ODBC_CALL(SQLFreeHandle, type, handle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    ODBC_CALL(SQLSetEnvAttr, env, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    ODBC_CALL(SQLSetConnectAttr, dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    ODBC_CALL(SQLSetConnectAttrW, dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength,
                                   SQLUSMALLINT completion) {
    ODBC_CALL(SQLDriverConnect, dbc, window, in, inLength, out, outSize, outLength, completion);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength,
                                    SQLUSMALLINT completion) {
    ODBC_CALL(SQLDriverConnectW, dbc, window, in, inLength, out, outSize, outLength, completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    ODBC_CALL(SQLDisconnect, dbc);
}

// The catalog calls: a statement, then catalog, schema and table names and one more (the table's type or a
// column's name), each with its length.
#define ODBC_CATALOG_CALL(name, Char)                                                                        \
    SQLRETURN SQL_API name(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,            \
                           SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* other,      \
                           SQLSMALLINT otherLength) {                                                        \
        ODBC_CALL(name, stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, other,       \
                  otherLength);                                                                              \
    }

ODBC_CATALOG_CALL(SQLTables, SQLCHAR)
ODBC_CATALOG_CALL(SQLTablesW, SQLWCHAR)
ODBC_CATALOG_CALL(SQLColumns, SQLCHAR)
ODBC_CATALOG_CALL(SQLColumnsW, SQLWCHAR)

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    ODBC_CALL(SQLExecDirect, stmt, text, length);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    ODBC_CALL(SQLExecDirectW, stmt, text, length);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN size, SQLLEN* indicator) {
    ODBC_CALL(SQLBindCol, stmt, column, type, value, size, indicator);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    ODBC_CALL(SQLFetch, stmt);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    ODBC_CALL(SQLCloseCursor, stmt);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    ODBC_CALL(SQLFreeStmt, stmt, option);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT size, SQLSMALLINT* length) {
    ODBC_CALL(SQLGetDiagField, type, handle, record, field, info, size, length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER info, SQLSMALLINT size, SQLSMALLINT* length) {
    ODBC_CALL(SQLGetDiagFieldW, type, handle, record, field, info, size, length);
}
