// Paths and output file names.
#include "common/paths.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"

namespace {

const size_t npos = std::string::npos;

bool IsSep(char c) {
    return c == '\\' || c == '/';
}

bool EndsWithSep(const std::string& s) {
    return !s.empty() && IsSep(s.back());
}

// A zero-terminated text, cut to the longest path handled.
std::string CutPath(const char* text) {
    if (text == nullptr) return std::string();
    return std::string(text, strnlen(text, PATH_LENGTH));
}

// Position of the point that starts the extension of the file name (after the last backslash).
size_t ExtensionPoint(const std::string& path) {
    size_t point = path.rfind('.');
    if (point == npos) return npos;
    size_t sep = path.find_last_of('\\');
    if (sep != npos && sep > point) return npos;
    return point;
}

// Copies at most size - 1 characters and a terminator.
int CopyOut(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0) return 0;
    size_t n = std::min(text.size(), (size_t)size - 1);
    memcpy(out, text.data(), n);
    out[n] = 0;
    return (int)n;
}

// Text of a blank-padded field: up to its width or a zero byte, without trailing blanks.
std::string FieldText(const char* field, int width) {
    if (field == nullptr || width <= 0) return std::string();
    std::string text((size_t)width + 1, 0);
    text.resize((size_t)FieldToString(text.data(), field, width));
    return text;
}

// Blank-fills the field and copies the text into it, cut to the width. Returns the characters copied.
int FillField(const std::string& text, char* field, int width) {
    if (field == nullptr) return 0;
    return StringToField(text.c_str(), field, width);
}

void ReplaceAll(std::string& s, const char* from, const char* to) {
    size_t at;
    while ((at = s.find(from)) != npos)
        s = s.substr(0, at) + to + s.substr(at + strlen(from));
}

// Name of an output file after a base path: its extension replaced by ext, or by suffix.
int OutputFileName(const char* base, int extensionForm, const char* ext, const char* suffix, char* out) {
    std::string path = CutPath(base);
    size_t point = ExtensionPoint(path);
    if (point != npos) path.resize(point);
    path += extensionForm ? ext : suffix;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// The system's split of a file name into drive and folder (with its trailing separator), name and
// extension (without the point). A failure is shown in a warning box; the parts are then what the
// split left.
bool SplitFile(const std::string& file, std::string& folder, std::string& name, std::string& ext) {
    char drive[_MAX_DRIVE] = "", dir[_MAX_DIR] = "", fname[_MAX_FNAME] = "", fext[_MAX_EXT] = "";
    bool ok = true;
    if (_splitpath_s(file.c_str(), drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, fext,
                     sizeof fext) != 0) {
        ShowMessageBox(nullptr, file.c_str(), "discom_ error (1)", MB_ICONEXCLAMATION);
        ok = false;
    }
    char joined[_MAX_PATH] = "";
    if (_makepath_s(joined, sizeof joined, drive, dir, nullptr, nullptr) != 0) {
        ShowMessageBox(nullptr, file.c_str(), "discom_ error (2)", MB_ICONEXCLAMATION);
        joined[0] = 0;
        ok = false;
    }
    folder = joined;
    name = fname;
    ext = fext[0] == '.' ? fext + 1 : fext;
    return ok;
}

bool StartsWithDotDot(const std::string& s) {
    return s.size() >= 3 && s[0] == '.' && s[1] == '.' && IsSep(s[2]);
}

// Drops one folder level from the end of the base: a trailing separator, then back to just after
// the separator before it (nothing left when there is none).
void ClimbOneLevel(std::string& base) {
    if (EndsWithSep(base)) base.pop_back();
    size_t sep = base.find_last_of("\\/");
    base.resize(sep == npos ? 0 : sep + 1);
}

// The folder of a file placed against the base folder.
std::string PlaceFolder(std::string base, std::string folder, bool kfile) {
    if (folder.empty()) return base;
    bool network = folder.size() > 1 && IsSep(folder[0]) && IsSep(folder[1]);
    if (network || (folder.size() > 1 && folder[1] == ':')) return folder;
    if (IsSep(folder[0])) {
        // Root of the base's drive; a base without a drive leaves the folder as it is.
        if (base.size() > 1 && base[1] == ':') return base.substr(0, 2) + folder;
        return folder;
    }
    // Relative: each leading "..\" climbs one level of the base. The kfile form climbs only while
    // the base ends with a separator, leaving the rest for the system to follow.
    while (StartsWithDotDot(folder) && !base.empty() && (!kfile || EndsWithSep(base))) {
        ClimbOneLevel(base);
        folder.erase(0, 3);
    }
    if (base.empty()) return folder;
    return EndsWithSep(base) ? base + folder : base + "\\" + folder;
}

int BuildName(bool kfile, const char* base, int baseWidth, const char* file, int fileWidth,
              const std::string& givenExt, char* out, int outWidth) {
    if (out != nullptr && outWidth > 0) memset(out, ' ', (size_t)outWidth);
    std::string folder, name, ownExt;
    if (!SplitFile(FieldText(file, fileWidth), folder, name, ownExt)) return -1;
    if (name.empty()) name = "unknown";

    std::string path = PlaceFolder(FieldText(base, baseWidth), folder, kfile);
    if (!path.empty() && !EndsWithSep(path)) path += '\\';
    if (kfile) path += "kfile\\";
    path += name;
    std::string ext = givenExt;
    while (!ext.empty() && ext.back() == ' ')
        ext.pop_back();
    if (ext.empty()) ext = ownExt;
    if (!ext.empty()) path += "." + ext;
    while (!path.empty() && path.back() == ' ')
        path.pop_back();

    // A path cut to fit would name a different file: refuse it.
    if (out == nullptr || outWidth <= 0 || path.size() > std::min((size_t)outWidth, (size_t)PATH_LENGTH))
        return PATH_TOO_LONG;
    memcpy(out, path.data(), path.size());
    return 0;
}

} // namespace

int ContentsFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".toc", " Contents.txt", out);
}

int IndexFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".inx", " Index.txt", out);
}

int ListingFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".lst", " Listing.txt", out);
}

int LogFileName(HWND, const char* base, int extensionForm, char* out) {
    if (extensionForm) {
        // The log keeps the base's own extension.
        std::string path = CutPath(base) + ".log";
        memcpy(out, path.c_str(), path.size() + 1);
        return 0;
    }
    return OutputFileName(base, 0, "", " Log.txt", out);
}

int ReportFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".rpt", " Report.txt", out);
}

int ReportCSVFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".csv", " Report.csv", out);
}

int TablesFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".tab", " Tables.txt", out);
}

int TablesCSVFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".csv", " Tables.csv", out);
}

int TablesXMLFileName(HWND, const char* base, int extensionForm, char* out) {
    return OutputFileName(base, extensionForm, ".xml", " Tables.xml", out);
}

int QuestionnaireFileName(HWND, const char* base, char* out) {
    return OutputFileName(base, 0, "", " Questionnaire.txt", out);
}

int RemoveExtension(char* path) {
    char* point = strrchr(path, '.');
    if (point != nullptr) *point = 0;
    return (int)strlen(path);
}

int ComposePath(char* out, int outSize, const char* folder, const char* name, const char* extension) {
    if (out != nullptr && outSize > 0) out[0] = 0;
    std::string path = CutPath(folder);
    if (EndsWithSep(path)) path.pop_back();
    // Name and extension are cut so that the path stays within 259 characters.
    auto append = [&path](char lead, const char* part) {
        if (part == nullptr || part[0] == 0) return;
        size_t before = path.size();
        path += lead;
        path += part;
        if (path.size() > PATH_LENGTH - 1) path.resize(std::max(before, (size_t)PATH_LENGTH - 1));
    };
    append('\\', name);
    append('.', extension);

    ReplaceAll(path, "\\.\\", "\\");
    // "x\..\" cancels the folder x before it.
    size_t at;
    while ((at = path.find("\\..\\")) != npos) {
        size_t start = at == 0 ? npos : path.rfind('\\', at - 1);
        start = start == npos ? 0 : start + 1;
        path.erase(start, at + 4 - start);
    }
    return CopyOut(out, outSize, path);
}

int CutDoubleExtension(char* path) {
    char* name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    char* first = strchr(name, '.');
    char* second = first ? strchr(first + 1, '.') : nullptr;
    if (second != nullptr) *second = 0;
    return (int)strlen(path);
}

int RelativeFileName(char* out, int outSize, const char* path, const char* folder) {
    if (out == nullptr || outSize <= 0) return 0;
    std::string p = path ? path : "";
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() == '\\') f.pop_back();
    auto same = [](const char* a, const char* b, size_t n) {
        return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, (int)n, b, (int)n) == CSTR_EQUAL;
    };
    std::string result = p;
    if (!f.empty() && p.size() > f.size() && same(p.c_str(), f.c_str(), f.size()) && p[f.size()] == '\\')
        result = p.substr(f.size() + 1);
    else if (p.size() >= 2 && f.size() >= 2 && same(p.c_str(), f.c_str(), 2) && p[1] == ':')
        result = p.substr(2);
    return CopyOut(out, outSize, result);
}

int SplitPathName(const char* path, char* folder, int folderSize, char* name, int nameSize, char* extension,
                  int extensionSize) {
    if (folder != nullptr && folderSize > 0) folder[0] = 0;
    if (name != nullptr && nameSize > 0) name[0] = 0;
    if (extension != nullptr && extensionSize > 0) extension[0] = 0;

    std::string p = CutPath(path);
    std::replace(p.begin(), p.end(), '/', '\\');
    size_t drive = p.size() >= 2 && p[1] == ':' ? 2 : 0;
    if (drive == 2 && p.size() == 2) {
        CopyOut(folder, folderSize, p);
        return 0;
    }
    size_t mark = p.find_last_of(".\\");
    if (mark != npos && mark >= drive && p[mark] == '.') {
        CopyOut(extension, extensionSize, p.substr(mark + 1));
        p.resize(mark);
    }
    if (p.empty()) return 0;
    ReplaceAll(p, "\\.\\", "\\");
    size_t sep = p.rfind('\\');
    if (sep != npos && sep >= drive) {
        CopyOut(name, nameSize, p.substr(sep + 1));
        p.resize(sep);
    } else {
        CopyOut(name, nameSize, p.substr(drive));
        p.resize(drive);
    }
    CopyOut(folder, folderSize, p);
    return 0;
}

int DataFilePath(HWND hwnd, const char* name) {
    std::string given = CutPath(name);
    char joined[MAX_PATH] = "";
    if (PathCombineA(joined, lpads->szStartDir, given.c_str()) == nullptr) {
        MessageShowText(hwnd, 107, given.c_str(), MB_ICONEXCLAMATION);
        return -1;
    }
    std::string path = joined;
    auto exists = [](const std::string& p) {
        return PathFileExistsA(p.c_str()) && !PathIsDirectoryA(p.c_str());
    };
    size_t point = ExtensionPoint(path);
    bool corvane = lpads->cSwitch[2] == 'M';
    if (point == npos) {
        point = path.size();
        if (!corvane)
            path += lpads->cSwitch[6] == 'A' ? ".asc" : ".cba";
        else if (exists(path + ".zrfx"))
            path += ".zrfx";
        else if (exists(path + ".zrf"))
            path += ".zrf";
        else
            path += ".zrfx";
    }
    std::string ext = path.substr(point + 1);
    auto is = [&ext](const char* e) { return lstrcmpiA(ext.c_str(), e) == 0; };
    bool accepted;
    if (corvane)
        accepted = is("zrfx") || is("zrf");
    else if (lpads->cSwitch[6] == 'A')
        accepted = is("asc") || is("uni");
    else
        accepted = is("cba");
    if (!accepted) {
        MessageShowText(hwnd, 111, path.c_str(), MB_ICONEXCLAMATION);
        return -1;
    }
    if (!exists(path)) {
        MessageShowText(hwnd, 107, path.c_str(), MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int discom_(const char* file, int fileWidth, char* folder, int folderWidth, char* name, int nameWidth,
            char* extension, int extensionWidth) {
    std::string f, n, e;
    SplitFile(FieldText(file, fileWidth), f, n, e);
    FillField(f, folder, folderWidth);
    FillField(n, name, nameWidth);
    return FillField(e, extension, extensionWidth);
}

int BuildFileName(const char* base, int baseWidth, const char* file, int fileWidth, const char* extension,
                  char* out, int outWidth) {
    return BuildName(false, base, baseWidth, file, fileWidth, extension ? extension : "", out, outWidth);
}

int BuildKfileName(const char* base, int baseWidth, const char* file, int fileWidth, const char* extension,
                   char* out, int outWidth) {
    return BuildName(true, base, baseWidth, file, fileWidth, FieldText(extension, 3), out, outWidth);
}
