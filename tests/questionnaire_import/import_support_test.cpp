#include "import_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "support/box_host.h"

std::string Fixture(const char* name) {
    return GetFile(std::string(ZARPO_SOURCE_DIR) + "/tests/questionnaire_import/fixtures/" + name);
}

std::string FolderList(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += "\\";
            names.push_back(n);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

LoadResult LoadAndCheck(const std::string& masterPath) {
    LoadResult r;
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    bProjectChanged = 0;
    FreeProjectMemory(nullptr);
    memset(lpads, 0, sizeof *lpads);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    memset(&projset, 0, sizeof projset);
    SetGlobalDefaults(lpads);
    lstrcpynA(szProjectPath, masterPath.c_str(), sizeof szProjectPath);
    size_t slash = masterPath.find_last_of('\\');
    lstrcpynA(szProjectName, masterPath.substr(slash + 1).c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, masterPath.substr(0, slash).c_str(), sizeof lpads->szStartDir);
    {
        BoxHost quiet({"OK", "OK", "OK"});
        r.load = MasterFileLoad(nullptr, 0);
        if (r.load == 0) r.check = ScanEntryReferences(nullptr, 0);
        for (size_t i = 0; i < quiet.Count(); i++)
            r.boxes += quiet.Text(i) + "|";
    }
    r.entries = nEntries;
    for (int i = 0; i < nEntries; i++) {
        EDS eds{};
        if (EntryGetByNumber(i, &eds) < 0) continue;
        r.summary += std::string(eds.szName) + " " + std::to_string(eds.nKind) + "/" +
                     std::to_string(eds.nResponses) + "\n";
    }
    FreeProjectMemory(nullptr);
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    szProjectPath[0] = 0;
    return r;
}

namespace {

struct Layout {
    std::string name;
    int type, location, width, repeat;
    std::vector<std::string> texts; // response n is code n
};

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Code(const Layout& l, long code) {
    std::string out = std::to_string(code) + " ";
    return out +
           (code >= 1 && code <= (long)l.texts.size() ? l.texts[code - 1] : std::string("NO SUCH CODE"));
}

// A field as a whole number (a code or an integer) or a number with decimals (a real); false when the
// field holds anything else.
bool Number(const std::string& field, bool decimals, double* value) {
    char* end = nullptr;
    *value = decimals ? strtod(field.c_str(), &end) : (double)strtol(field.c_str(), &end, 10);
    return end != nullptr && end != field.c_str() && *end == 0;
}

std::string Answer(const Layout& l, const std::string& record) {
    auto field = [&](int column, int width) {
        return column >= 1 && column - 1 < (int)record.size() ? record.substr(column - 1, width)
                                                              : std::string();
    };
    std::string out;
    double value = 0;
    switch (l.type) {
    case VTYPE_SINGLE: {
        std::string f = Trim(field(l.location, l.width));
        if (!f.empty()) out = Number(f, false, &value) ? Code(l, (long)value) : "NOT A CODE";
        break;
    }
    case VTYPE_MULTIPLE:
        if (l.width == 0) { // one column per code
            for (size_t k = 1; k <= l.texts.size(); k++)
                if (field(l.location + (int)k - 1, 1) == "1")
                    out += (out.empty() ? "" : ", ") + Code(l, (long)k);
        } else { // subfields of codes
            for (int r = 0; r < std::max(l.repeat, 1); r++) {
                std::string f = Trim(field(l.location + r * l.width, l.width));
                if (f.empty()) continue;
                if (!Number(f, false, &value))
                    out += (out.empty() ? "" : ", ") + std::string("NOT A CODE");
                else if (value != 0)
                    out += (out.empty() ? "" : ", ") + Code(l, (long)value);
            }
        }
        break;
    case VTYPE_WEIGHT:
    case VTYPE_INTEGER: {
        std::string f = Trim(field(l.location, l.width));
        if (f.empty()) break;
        if (Number(f, l.type == VTYPE_WEIGHT, &value)) {
            char buf[64];
            snprintf(buf, sizeof buf, "%g", value);
            out = buf;
        } else {
            out = "NOT A NUMBER";
        }
        break;
    }
    default:
        out = Trim(field(l.location, l.width));
    }
    return l.name + "=" + out;
}

} // namespace

std::string ReadThroughLayout(const std::string& masterPath, const std::string& dataPath) {
    LoadResult r = LoadAndCheck(masterPath); // also checks that it loads
    if (r.load != 0) return "no load: " + r.boxes;
    // Loaded again and kept for the details of each entry.
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    lstrcpynA(szProjectPath, masterPath.c_str(), sizeof szProjectPath);
    std::vector<Layout> layout;
    {
        BoxHost quiet({"OK", "OK", "OK"});
        if (MasterFileLoad(nullptr, 0) != 0) return "no load";
    }
    for (int i = 0; i < nEntries; i++) {
        EDS index{}, work{};
        if (EntryGetByNumber(i, &index) < 0 || index.nKind != KIND_QUESTION) continue;
        int32_t pos = index.nLineOffset;
        if (EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &work, &index, 1) != 0) continue;
        Layout l{work.szName, work.nSubtype, 0, 0, 0, {}};
        if (QDS* q = static_cast<QDS*>(GlobalLock(work.hglbQDS))) {
            l.location = q->nLocation;
            l.width = q->nWidth;
            l.repeat = q->nRepeat;
            GlobalUnlock(work.hglbQDS);
        }
        if (RDS* rd = static_cast<RDS*>(GlobalLock(work.hglbRDS))) {
            for (int k = 0; k < work.nResponses; k++)
                l.texts.push_back(rd[k].szText);
            GlobalUnlock(work.hglbRDS);
        }
        EntryStorageFree(nullptr, &work);
        layout.push_back(l);
    }
    FreeProjectMemory(nullptr);
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    szProjectPath[0] = 0;
    std::string data = GetFile(dataPath), out;
    size_t at = 0;
    while (at < data.size()) {
        size_t lf = data.find('\n', at);
        std::string record = data.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        at = lf == std::string::npos ? data.size() : lf + 1;
        if (!record.empty() && record.back() == '\r') record.pop_back();
        if (record.empty()) continue;
        std::string line;
        for (const Layout& l : layout)
            line += (line.empty() ? "" : " | ") + Answer(l, record);
        out += line + "\n";
    }
    return out;
}
