// A save or import killed part-way leaves its work file behind; the master file itself is only ever
// replaced whole, so these files hold nothing that is not either in the master file or lost with the
// interrupted work.
#include "questionnaire/leftovers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/fault_messages.h"
#include "common/messages.h"

namespace {

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// zdf, 1 to 4 hexadecimal digits, .tmp: the names GetTempFileName makes with the prefix zdf.
bool SaveTempName(const char* name) {
    size_t n = strlen(name);
    if (n < 8 || n > 11 || _strnicmp(name, "zdf", 3) != 0 || _stricmp(name + n - 4, ".tmp") != 0)
        return false;
    for (size_t i = 3; i < n - 4; ++i)
        if (!isxdigit((unsigned char)name[i])) return false;
    return true;
}

} // namespace

std::vector<std::string> MasterLeftovers(const char* masterPath) {
    std::vector<std::string> out;
    if (masterPath == nullptr || masterPath[0] == 0) return out;
    std::string master = masterPath;
    std::string folder = FolderOf(master);
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "\\zdf*.tmp").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && SaveTempName(fd.cFileName))
                out.push_back(folder + "\\" + fd.cFileName);
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    std::string stem = master;
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > stem.find_last_of("\\/") + 1) stem.resize(dot);
    for (const std::string& name : {master + ".new", stem + ".asc.new"})
        if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) out.push_back(name);
    // <name>.tmp is only taken for the Ci3 import's when it holds its zero-ended texts (or nothing).
    std::string ci3 = stem + ".tmp";
    HANDLE h = CreateFileA(ci3.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char head[4096];
        DWORD got = 0;
        if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;
        CloseHandle(h);
        if (got == 0 || memchr(head, 0, got) != nullptr) out.push_back(ci3);
    }
    return out;
}

int MasterLeftoversRemove(HWND hwnd, const char* masterPath) {
    std::string removed;
    int count = 0;
    for (const std::string& path : MasterLeftovers(masterPath)) {
        if (!DeleteFileA(path.c_str())) continue; // still in use by a running save or import
        if (removed.size() < 800) removed += "\n" + path;
        ++count;
    }
    if (count > 0) {
        std::string extra = std::string(masterPath) + removed;
        MessageShowText(hwnd, MSG_LEFTOVER_REMOVED, extra.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    return count;
}
