// Input definition: lines of key=value. Each key counts only at the start of a line and its value
// runs to the line's CR; a last line without CR is not taken.
#include "records/vovev_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text_files.h"

namespace {

const UINT kWarn = MB_OK | MB_ICONEXCLAMATION;

// The value of a key found at the start of a line, or false when the key is not there.
bool FindKey(const std::string& text, const char* key, std::string& value) {
    size_t keyLen = strlen(key);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.compare(0, keyLen, key) == 0) {
            size_t cr = line.find('\r');
            if (cr == std::string::npos) return false; // no line end: absent
            value = line.substr(keyLen, cr - keyLen);
            return true;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return false;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// A value is taken by the word its first characters spell, letter case ignored: "YES - sample" is YES.
bool Is(const std::string& value, const char* word) {
    return _strnicmp(Trim(value).c_str(), word, strlen(word)) == 0;
}

// Path of a value against the definition's folder; extension replaced when one is given.
bool PlacePath(HWND hwnd, const VovevDef* def, const std::string& folder, const std::string& value,
               const char* extension, char* out) {
    std::string base = folder + "\\";
    std::string name = Trim(value);
    bool absolute = name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
    if (name.size() + (absolute ? 0 : base.size()) + 4 > 260) {
        std::string text = std::string(def->szVovevPath) + "\n" + name.substr(0, 80) +
                           "...\nThis file name is longer than the 260 characters a path may have.";
        ShowMessageBox(hwnd, text.c_str(), "Input definition: file name too long", kWarn);
        return false;
    }
    char field[261];
    int rc =
        BuildFileName(base.c_str(), (int)base.size(), name.c_str(), (int)name.size(), extension, field, 260);
    if (rc != 0) {
        std::string text = std::string(def->szVovevPath) + "\n" + name;
        ShowMessageBox(hwnd, text.c_str(), "Input definition: path too long or not usable", kWarn);
        return false;
    }
    int len = 260;
    while (len > 0 && field[len - 1] == ' ')
        --len;
    memcpy(out, field, (size_t)len);
    out[len] = 0;
    return true;
}

void Refuse(HWND hwnd, const VovevDef* def, const char* what) {
    std::string text = std::string(def->szVovevPath) + "\n" + what;
    ShowMessageBox(hwnd, text.c_str(), "Input definition", kWarn);
}

// UTF-16 big-endian after its byte order mark, which the text reader leaves as bytes, in the ANSI code page.
std::string FromUtf16BigEndian(const std::string& raw8) {
    std::wstring wide;
    for (size_t i = 2; i + 1 < raw8.size(); i += 2)
        wide += (wchar_t)(((unsigned char)raw8[i] << 8) | (unsigned char)raw8[i + 1]);
    while (!wide.empty() && wide.back() == 0)
        wide.pop_back();
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string narrow(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), (int)wide.size(), &narrow[0], n, nullptr, nullptr);
    return narrow;
}

// The definition's text; false (message 107 shown) when it cannot be read.
bool ReadDefinitionText(HWND hwnd, const VovevDef* def, std::string* out) {
    void* raw = nullptr;
    int len = ReadWholeFileConvert(hwnd, def->szVovevPath, 1, &raw, nullptr);
    if (len <= 0) {
        FreeTextBuffer(&raw);
        MessageShowText(hwnd, 107, def->szVovevPath, kWarn);
        return false;
    }
    std::string raw8((const char*)raw, (size_t)len);
    FreeTextBuffer(&raw);
    if (raw8.size() >= 2 && (unsigned char)raw8[0] == 0xFE && (unsigned char)raw8[1] == 0xFF)
        raw8 = FromUtf16BigEndian(raw8);
    // The reader's conversion from UTF-16 may leave the text's terminator in the length.
    while (!raw8.empty() && raw8.back() == 0)
        raw8.pop_back();
    *out = raw8;
    return true;
}

// A damaged file is refused as a whole rather than read in part: zero bytes, a line that begins with
// a byte no setting's name has, a line longer than any setting. false when refused.
bool LinesReadable(HWND hwnd, const VovevDef* def, const std::string& raw8) {
    int lineNo = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i <= raw8.size(); ++i) {
        bool end = i == raw8.size() || raw8[i] == '\r' || raw8[i] == '\n';
        const char* fault = nullptr;
        if (i < raw8.size() && raw8[i] == 0)
            fault = "holds zero bytes: it is not a text file";
        else if (end && i - lineStart > 2048)
            fault = "is longer than 2,048 characters";
        else if (end && i > lineStart &&
                 ((unsigned char)raw8[lineStart] >= 0x80 || (unsigned char)raw8[lineStart] < 0x20))
            fault = "does not begin with the name of a setting";
        if (fault != nullptr) {
            char what[160];
            snprintf(what, sizeof what, "Line %d %s.", lineNo, fault);
            Refuse(hwnd, def, what);
            return false;
        }
        if (end && i < raw8.size()) {
            if (raw8[i] == '\n' || !(i + 1 < raw8.size() && raw8[i + 1] == '\n')) ++lineNo;
            lineStart = i + 1;
        }
    }
    return true;
}

// Lines may end in CR LF, LF alone or CR alone (files from other systems); each becomes CR LF.
std::string CrLfLines(const std::string& raw8) {
    std::string text;
    text.reserve(raw8.size() + 64);
    for (size_t i = 0; i < raw8.size(); ++i) {
        char c = raw8[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < raw8.size() && raw8[i + 1] == '\n') ++i;
            text += "\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

// A word a setting may take and the value it gives.
struct Choice {
    const char* word;
    int32_t value;
};

const Choice kYesNo[] = {{"YES", 1}, {"NO", 0}};
const Choice kVovevTypes[] = {
    {"PAPER", VOVEV_PAPER}, {"CAPI", VOVEV_CAPI}, {"TELEPHONE", VOVEV_TELEPHONE}, {"CATI", VOVEV_TELEPHONE}};
const Choice kSerialMethods[] = {{"ISSUE", SERIAL_ISSUE}, {"REMEMBER", SERIAL_REMEMBER}};
const Choice kLocations[] = {{"LOCAL", 1}, {"REMOTE", 2}};

// A setting that takes one of a few words: *out the word's value; left as it was for any other word.
template <size_t N>
void ReadChoice(const std::string& text, const char* key, const Choice (&choices)[N], int32_t* out) {
    std::string value;
    if (!FindKey(text, key, value)) return;
    for (const Choice& c : choices)
        if (Is(value, c.word)) {
            *out = c.value;
            return;
        }
}

} // namespace

int ReadVovevFile(HWND hwnd, VovevDef* def) {
    char folder[261] = "", name[261] = "";
    SplitPathName(def->szQuestionnaire, folder, sizeof folder, name, sizeof name, nullptr, 0);
    std::string raw8;
    if (!ReadDefinitionText(hwnd, def, &raw8) || !LinesReadable(hwnd, def, raw8)) return 1;
    std::string text = CrLfLines(raw8);
    if (!raw8.empty() && raw8.back() != '\r' && raw8.back() != '\n') {
        // A last line without its end is not taken; the operator is told, as the file may have been cut
        // short.
        Refuse(hwnd, def,
               "Its last line has no line end and has not been read: the file may have been cut short.");
    }

    std::string value;
    std::string questionnaire = name;
    if (FindKey(text, "QuestionnaireFile=", value) && !Trim(value).empty()) questionnaire = Trim(value);
    if (!PlacePath(hwnd, def, folder, questionnaire, "zdf", def->szQuestionnaire)) return 1;
    ReadChoice(text, "VovevType=", kVovevTypes, &def->nVovevType);
    if (FindKey(text, "VovevTitle=", value)) {
        strncpy(def->szTitle, value.c_str(), 256);
        def->szTitle[256] = 0;
    }

    if (!FindKey(text, "VovevDataFile=", value) || Trim(value).empty()) {
        Refuse(hwnd, def, "The input definition names no data file (VovevDataFile=).");
        return 1;
    }
    if (!PlacePath(hwnd, def, folder, value, "", def->szDataFile)) return 1;
    ReadChoice(text, "HasSample=", kYesNo, &def->bHasSample);
    if (FindKey(text, "VovevSampleFile=", value) && !Trim(value).empty()) {
        if (!PlacePath(hwnd, def, folder, value, "", def->szSampleFile)) return 1;
        if (!PlacePath(hwnd, def, folder, value, "zsp", def->szSampleIndex)) return 1;
    }
    ReadChoice(text, "HasQuotas=", kYesNo, &def->bHasQuotas);
    if (FindKey(text, "VovevQuotaFile=", value) && !Trim(value).empty())
        if (!PlacePath(hwnd, def, folder, value, "", def->szQuotaFile)) return 1;

    ReadChoice(text, "VovevSerialMethod=", kSerialMethods, &def->nSerialMethod);
    if (FindKey(text, "SerialNumberFile=", value) && !Trim(value).empty()) {
        if (!PlacePath(hwnd, def, folder, value, "", def->szSerialFile)) return 1;
    } else if (def->nSerialMethod == SERIAL_ISSUE || def->nSerialMethod == SERIAL_REMEMBER) {
        Refuse(hwnd, def, "The input definition names no serial number file (SerialNumberFile=).");
        return 1;
    }
    ReadChoice(text, "VovevLocation=", kLocations, &def->nLocation);
    ReadChoice(text, "LogUsage=", kYesNo, &def->bLogUsage);
    return 0;
}
