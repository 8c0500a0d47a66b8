// Writes the tables of the output-file fixture as " Tables.csv" and " Tables.xml" for the readers
// of the cross-check.   outfiles_child <folder> [R]
#include <string>

#include "outfiles_fixture.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    PrOutFiles f;
    f.csv = f.xml = true;
    f.xmlRounded = argc > 2 && std::string(argv[2]) == "R";
    f.csvName = std::string(argv[1]) + "\\run Tables.csv";
    f.xmlName = std::string(argv[1]) + "\\run Tables.xml";
    for (const PrOutTable& t : OutTables())
        if (PR_WriteCsvTable(&f, t) != 0 || PR_WriteXtabTable(&f, t) != 0) return 1;
    PR_CloseOutFiles(&f);
    RunKeepOutputs(f.run);
    return f.errors == 0 ? 0 : 1;
}
