// CL message boxes and the important-information notice.
#include "common/cl_boxes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/program.h"

namespace {

// Builds the texts of the CL message boxes from string resources and offers help topics behind a
// yes/no notice. The error boxes share CLMessageLine, whose fixed layout lets them cut off the
// severity letter by position. The notice remembers refusals in a static array for as long as the
// program runs.
const int kNoticeTopics = 13;
// Indexed directly by topic; entry 0 stays unused because topics of 0 or less return earlier.
int noticeDeclined[kNoticeTopics + 1];

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The CL message line of n: severity letter, blank, three-digit number, blank, text.
std::string CLMessageLine(int n) {
    char text[257] = "";
    // Message n is string resource 34000 + n, so message 12 is 34012; a negative number takes the
    // unknown-error text.
    int len = n >= 0 ? LoadStringA(GetModuleHandleA(nullptr), 34000 + n, text, sizeof text) : 0;
    char line[300];
    if (len <= 0) {
        snprintf(line, sizeof line, "P %03d   Unknown error", n);
    } else {
        // The resource starts with the severity letter and one separator: "E Disk full" as message
        // 12 becomes "E 012 Disk full".
        const char* rest = len >= 2 ? text + 2 : "";
        snprintf(line, sizeof line, "%c %03d %s", text[0], n, rest);
    }
    return TrimRight(line);
}

std::string Letters(const int16_t* table, int code) {
    std::string s;
    for (int i = 0; i < 26; ++i)
        if (table[i] == code) s += (char)('A' + i);
    return s;
}

} // namespace

int ShowErrorCL(HWND hwnd, int n) {
    return ShowMessageBox(hwnd, CLMessageLine(n).c_str(), "ZARPO error", MB_OK | MB_ICONWARNING);
}

int ShowErrorNameCL(HWND hwnd, int n, const char* name, int nameLength) {
    std::string text;
    if (name != nullptr && nameLength > 0) {
        // The name may lack a terminator, so the scan stops at nameLength or 1,024 characters.
        size_t len = strnlen(name, nameLength < 1024 ? nameLength : 1024);
        text = TrimRight(std::string(name, len));
    }
    if (!text.empty()) text += "\r\n";
    // Dropping two characters cannot fail, since the number always follows them and survives the
    // trimming.
    text += TrimRight(CLMessageLine(n).substr(2, 78));
    return ShowMessageBox(hwnd, text.c_str(), "ZARPO error", MB_OK | MB_ICONWARNING);
}

int ShowFaultyLineBox(ADS* ads, int n, const char* line, int lineLength, int lineCode) {
    std::string text(1, 'Q');
    text.append(CLMessageLine(n).substr(2));
    text.append("\r\n");
    // The ranges are tested from the top down, so 313 gives "K A" and 204 gives "C S", while lower
    // positive codes give a first letter alone.
    if (lineCode > 300)
        text.append("K ").append(Letters(ads->nLineCodeK, lineCode));
    else if (lineCode > 200)
        text.append("C ").append(Letters(ads->nLineCodeC, lineCode));
    else if (lineCode > 0)
        text += Letters(ads->nLineCodeFirst, lineCode);
    if (lineCode > 0) text += " ";
    if (line != nullptr && lineLength > 0)
        text += std::string(line, strnlen(line, lineLength < 78 ? lineLength : 78));
    if (text.size() > 169) text.resize(169);
    return ShowMessageBox(ads->hwndMain, text.c_str(), "ZARPO", MB_OKCANCEL | MB_ICONWARNING);
}

int ImportantNotice(ADS* ads, int topic) {
    HWND owner = ads != nullptr ? ads->hwndMain : nullptr;
    if (topic <= 0) {
        ShowHelpTopic(owner, 0);
        return 0;
    }
    if (topic > kNoticeTopics) {
        ShowHelpTopic(owner, topic);
        return 0;
    }
    // Only a refusal silences a topic; after a Yes, the next request asks again.
    if (noticeDeclined[topic]) return 0;
    int r =
        ShowMessageBox(owner,
                       "There is some important information concerning the action you have just requested.  "
                       "Would you like to see it ?",
                       "ZARPO notice", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (r != IDYES) {
        noticeDeclined[topic] = 1;
        return 0;
    }
    ShowHelpTopic(owner, topic);
    return 0;
}
