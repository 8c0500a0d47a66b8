// Adds a printer to a Wine prefix that has none: Wine's PostScript driver printing to the file named on
// the command line, made the default printer, so that the programs' print boxes work.
//   add_file_printer.exe C:\print\job.ps
// Ghostscript reads the job back (gs -sDEVICE=pdfwrite, png16m or txtwrite).
#include <cstdio>

#include "file_printer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: add_file_printer.exe <file for the print jobs, e.g. C:\\print\\job.ps>\n");
        return 2;
    }
    // The spooler writes the jobs there: make the folder.
    std::string folder = argv[1];
    size_t cut = folder.find_last_of("\\/");
    if (cut != std::string::npos) CreateDirectoryA(folder.substr(0, cut).c_str(), nullptr);
    std::string error = fileprinter::InstallFilePrinter(argv[1]);
    if (!error.empty()) {
        fprintf(stderr, "The printer could not be added: %s failed.\n", error.c_str());
        return 1;
    }
    printf("\"%s\" prints to %s and is the default printer.\n", fileprinter::kPrinter, argv[1]);
    return 0;
}
