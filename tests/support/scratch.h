// Scratch folders and small files for tests.
#pragma once
#include <windows.h>

#include <string>

// A fresh empty folder under the temporary folder, removed with everything in it on destruction.
class ScratchDir {
  public:
    explicit ScratchDir(const char* name);
    ~ScratchDir();
    std::string Path(const std::string& file) const { return dir_ + "\\" + file; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

// Removes a folder with everything in it.
void RemoveTree(const std::string& dir);
void PutFile(const std::string& path, const std::string& bytes);
// The file's bytes, or "<missing>" when there is no such file.
std::string GetFile(const std::string& path);
bool FileThere(const std::string& path);

inline void WriteBytes(const std::string& path, const std::string& bytes) { PutFile(path, bytes); }
// The file's bytes, empty when there is no such file.
inline std::string ReadBytes(const std::string& path) { return FileThere(path) ? GetFile(path) : std::string(); }
