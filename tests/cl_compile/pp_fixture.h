// Shared helpers of the preprocessor tests: a script expanded to its lines, or the PP error that
// stopped it.
#pragma once
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl_compile_fixture.h"
#include "support/child_process.h"

class PPScript : public Compile {
  protected:
    struct Case {
        const char* script;
        const char* expected; // lines joined with '|', or "E<n>" for PP error n
    };

    // Expands the script and leaves the preprocessor open; the lines joined with '|', or "E<n>"
    // when PP error n stopped it.
    std::string Read(const std::string& text, const std::string& name = "pp.stp") {
        return Result(Lines(text, name));
    }
    // The same, with the preprocessor closed afterwards.
    std::string Expand(const std::string& text, const std::string& name = "pp.stp") {
        std::string out = Lines(text, name);
        PPEnd(run.get());
        return Result(out);
    }
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(Expand(c.script), c.expected) << c.script << "\n" << lastLog;
    }
    // Message n without its trailing blanks.
    static std::string Text(int n) {
        char text[400];
        RunMessageText(nullptr, n, text, sizeof text);
        std::string t = text;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }

    std::vector<int> stopErrors; // the PP errors a stopped run is named by, first found first
    std::string lastLog;         // what the last Read or Expand logged

  private:
    std::string Lines(const std::string& text, const std::string& name) {
        WriteFileBytes(dir.Path(name), text);
        logMark = Log().size();
        run->nStop = 0;
        EXPECT_EQ(PPInit(run.get()), 0);
        std::string out;
        if (PPOpenScript(run.get(), 1, dir.Path(name).c_str()) == 0) {
            char line[PP_LINE_SIZE + 8];
            for (int end = 0; end == 0;) {
                end = PPNextLine(run.get(), nullptr, line);
                if (line[0] != 0) out += (out.empty() ? "" : "|") + std::string(line);
            }
        }
        return out;
    }
    std::string Result(const std::string& out) {
        lastLog = Log().substr(logMark);
        if (run->nStop == 0) return out;
        for (int n : stopErrors)
            if (Has(lastLog, Text(n))) return "E" + std::to_string(n);
        return "E?" + lastLog;
    }
    size_t logMark = 0;
};

// The job of a script through the console host, with its data file (and a worksheet as survey.xls
// when given): its tables file, or the listing when none.
inline std::string TablesOfJob(const std::string& script, const std::string& data,
                               const std::string& sheet = "") {
    ClScratch dir("ppjob");
    WriteFileBytes(dir.Path("data.asc"), data);
    WriteFileBytes(dir.Path("job.stp"), script);
    if (!sheet.empty()) WriteFileBytes(dir.Path("survey.xls"), sheet);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" job.stp", 120000, dir.Dir().c_str());
    std::string tables = ReadFileBytes(dir.Path("job Tables.txt"));
    if (!tables.empty()) return tables;
    std::string listing;
    for (const std::string& l : run.Lines())
        listing += l + "\n";
    return "no tables file:\n" + listing;
}
