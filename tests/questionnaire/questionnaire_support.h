// Helpers of the questionnaire store tests: scratch folders, files, a clean store, dumps of entries.
#pragma once
#include <windows.h>

#include <string>

// A fresh folder under the temporary folder, removed with its contents afterwards.
class QuestDir {
  public:
    explicit QuestDir(const char* name);
    ~QuestDir();
    std::string Path(const std::string& file) const { return dir_ + "\\" + file; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

void PutFile(const std::string& path, const std::string& bytes);
std::string GetFile(const std::string& path);
bool FileThere(const std::string& path);
std::string FixtureText(const char* name);

// Resets ADS and the store as a fresh program would have them (kind 31).
void FreshStore();
// Points the project at a master file (path, name, folder).
void UseProject(const std::string& path);
// Everything the format carries back of the loaded questionnaire: index, details, settings.
std::string DumpIndexAndDetails();
std::string DumpSettings();
