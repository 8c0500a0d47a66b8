// A session with the projects folder in a scratch folder, for the user list and its dialog.
#pragma once
#include <string>

#include "common/ads.h"
#include "common/settings.h"
#include "records/session.h"
#include "support/scratch.h"

// A session with the projects folder pointing at a scratch folder.
struct UserSession {
    ScratchDir dir{"users"};
    DDS* dds = DataStructureAlloc(nullptr);
    UserSession() {
        lstrcpynA(iniSettings.szProjectDir, dir.Dir().c_str(), sizeof iniSettings.szProjectDir);
        lpads->nUser = 0;
        lpads->szUserName[0] = 0;
    }
    ~UserSession() {
        DataStructureFree(nullptr, dds);
        iniSettings.szProjectDir[0] = 0;
    }
    std::string File() const { return dir.Path("User Numbers.csv"); }
    void Write(const std::string& text) const { WriteBytes(File(), text); }
};

inline std::string Names(const DDS* dds) {
    std::string s;
    for (int i = 0; i < dds->nUsers; ++i)
        s += std::to_string(dds->pUsers[i].nUser) + "=" + dds->pUsers[i].szLogin + ";";
    return s;
}
