// Damaged copies of import sources, made and judged by damaged_imports.py: each copy listed in the file
// that ZARPO_DAMAGED_LIST names is imported through the routines the project window calls, and what came
// of it is written beside the copy for the script (result, boxes, the data read through the new layout).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_ci3.h"
#include "questionnaire/import/import_quantum.h"
#include "questionnaire/import/import_sss.h"
#include "support/box_host.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t'))
        out.push_back(f);
    return out;
}

} // namespace

// One line per copy: kind (sss, ci3, quantum), its folder, the source file, the data file read after.
TEST(ImportDamaged, ListedCopies) {
    const char* list = getenv("ZARPO_DAMAGED_LIST");
    if (list == nullptr || *list == 0) GTEST_SKIP() << "run by damaged_imports.py";
    std::stringstream lines(GetFile(list));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f = Fields(line);
        if (f.size() < 4) continue;
        const std::string &kind = f[0], &dir = f[1], source = dir + "\\" + f[2], master = dir + "\\proj.zdf";
        PutFile(master, "old master\r\n");
        int result;
        std::vector<std::string> boxes;
        {
            // Every box is answered OK (a Retry or Yes box so cancelled); what it said is kept.
            BoxHost host(std::vector<std::string>(40, ""));
            if (kind == "sss")
                result = ImportSSSFile(nullptr, master.c_str(), source.c_str());
            else if (kind == "ci3")
                result = ImportCi3File(nullptr, master.c_str(), source.c_str());
            else
                result = ImportQuantumFile(nullptr, master.c_str(), source.c_str(), 1);
            for (size_t i = 0; i < host.Count(); i++)
                boxes.push_back(host.Text(i));
        }
        std::string out = "result " + std::to_string(result) + "\n";
        for (const std::string& b : boxes)
            out += "box " + std::to_string(b.size()) + "\n" + b + "\n";
        if (result == 0) {
            // Boxes of the reading beyond the load's own (an entry the load could not read) are told too.
            BoxHost reading(std::vector<std::string>(40, ""));
            try {
                LoadResult r = LoadAndCheck(master);
                out += "load " + std::to_string(r.load) + " check " + std::to_string(r.check) + "\n";
                std::string asked = r.boxes;
                for (char& ch : asked)
                    if (ch == '\n') ch = ' ';
                out += "loadboxes " + asked + "\n";
                out += "entries\n" + r.summary + "reading\n";
                if (f[3] != "-") out += ReadThroughLayout(master, dir + "\\" + f[3]);
            } catch (const std::exception& e) {
                out += std::string("reading failed: ") + e.what() + "\n";
            }
            for (size_t i = 0; i < reading.Count(); i++) {
                std::string b = reading.Text(i);
                for (char& ch : b)
                    if (ch == '\n') ch = ' ';
                out += "readbox " + b + "\n";
            }
        } else {
            out += "master " + std::string(GetFile(master) == "old master\r\n" ? "kept" : "changed") + "\n";
        }
        PutFile(dir + "\\result.txt", out);
    }
}
