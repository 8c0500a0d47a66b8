// The common file boxes with comdlg32 loaded on first use.
#include "common/file_boxes.h"

namespace {

// Calls the Windows file boxes through addresses looked up in comdlg32.dll, which is loaded at the
// first call and kept; a failed load is tried again next time.
HMODULE Comdlg32() {
    static HMODULE module = nullptr;
    if (module == nullptr) module = LoadLibraryA("comdlg32.dll");
    return module;
}

template <typename Function> Function Entry(const char* name) {
    HMODULE module = Comdlg32();
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

BOOL FileBox(OPENFILENAMEA* box, const char* name) {
    typedef BOOL(WINAPI * Box)(OPENFILENAMEA*);
    Box entry = Entry<Box>(name);
    return entry != nullptr ? entry(box) : FALSE;
}

} // namespace

BOOL OpenFileBox(OPENFILENAMEA* box) {
    return FileBox(box, "GetOpenFileNameA");
}

BOOL SaveFileBox(OPENFILENAMEA* box) {
    return FileBox(box, "GetSaveFileNameA");
}

// Tells a cancelled box from a failed one after FALSE: 0 means cancelled, and a missing library or
// function gives CDERR_INITIALIZATION.
DWORD FileBoxError() {
    typedef DWORD(WINAPI * Error)();
    Error entry = Entry<Error>("CommDlgExtendedError");
    return entry != nullptr ? entry() : CDERR_INITIALIZATION;
}
