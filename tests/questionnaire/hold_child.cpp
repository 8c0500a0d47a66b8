// A second copy of the program for the master-file hold tests.
// hold_child lock PATH  -> loads (printing "load=-1" when it cannot), then tries the hold without prompting;
//                          prints "lock=N"; exit code N + 10
// hold_child save PATH  -> loads and saves the project; prints "save=N"; exit code N + 10
// Every message box is printed and answered Cancel.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"

namespace {

const char* Answer(const char* text, UINT) {
    printf("box: %s\n", text);
    fflush(stdout);
    return "C";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SetHostCallbacks(nullptr, Answer);
    strcpy(lpads->szShortVersion, "25.1");
    std::string path = argv[2];
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    size_t slash = path.find_last_of('\\');
    lstrcpynA(szProjectName, path.substr(slash + 1).c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, path.substr(0, slash).c_str(), sizeof lpads->szStartDir);
    int loaded = MasterFileLoad(nullptr, 0);
    if (loaded != 0) printf("load=%d\n", loaded);
    int rc = 0;
    if (strcmp(argv[1], "lock") == 0) {
        rc = MasterFileLock(nullptr, 0);
        printf("lock=%d\n", rc);
    } else if (loaded != 0) {
        rc = -1;
    } else {
        rc = wqnewq(nullptr, nullptr, -1);
        printf("save=%d\n", rc);
    }
    fflush(stdout);
    FreeProjectMemory(nullptr);
    return rc + 10;
}
