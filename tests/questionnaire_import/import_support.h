// Helpers of the import tests: scratch folders, files, and loading a new master file through the store.
#pragma once
#include <windows.h>

#include <string>

class ImportDir {
  public:
    explicit ImportDir(const char* name);
    ~ImportDir();
    std::string Path(const std::string& file) const { return dir_ + "\\" + file; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

void PutFile(const std::string& path, const std::string& bytes);
std::string GetFile(const std::string& path);
bool FileThere(const std::string& path);
std::string Fixture(const char* name);
// Files of a folder (no sub-folders), sorted, comma separated.
std::string FolderList(const std::string& folder);

struct LoadResult {
    int load = -1; // MasterFileLoad result
    int check = 3; // ScanEntryReferences level
    int entries = 0;
    std::string summary; // one "NAME kind/responses" per entry
    std::string boxes;   // texts of any boxes the load or check showed
};
// Loads the master file through the store as a fresh program would, and runs the silent check.
LoadResult LoadAndCheck(const std::string& masterPath);
