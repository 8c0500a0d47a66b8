/*
 * Keeps the files of a test in a folder of its own: ScratchDir clears and creates it, and
 * RemoveTree empties it depth first at both ends of its life.
 */
#include "support/scratch.h"

#include <cstdio>

void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            // Every listing holds these two entries; following them would recurse without end.
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &fd));
        // The search handle must be closed first, since an open one keeps the folder from being
        // removed.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

ScratchDir::ScratchDir(const char* name) {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    char buf[MAX_PATH];
    // The process id keeps test programs running side by side apart. Two ScratchDirs of one name
    // in one process share a folder, and the second empties it.
    snprintf(buf, sizeof buf, "%szarpo_%s_%lu", tmp, name, GetCurrentProcessId());
    dir_ = buf;
    RemoveTree(dir_);
    CreateDirectoryA(dir_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(dir_); }

void PutFile(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(h);
}

std::string GetFile(const std::string& path) {
    // Sharing read and write lets a file be read while another handle has it open for writing.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool FileThere(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
