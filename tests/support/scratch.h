// Scratch folders and small files for the record tests.
#pragma once
#include <windows.h>

#include <string>

// A fresh empty folder under the temporary folder, removed with its files on destruction.
class ScratchDir {
  public:
    explicit ScratchDir(const char* name);
    ~ScratchDir();
    std::string Path(const std::string& file) const { return dir_ + "\\" + file; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
