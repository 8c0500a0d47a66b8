// Paths and output file names: composing, splitting and relating Windows paths of at most 260
// characters, the output names of runs and reports, and the fixed-width field forms the CL engine uses.
#pragma once
#include <windows.h>

enum : int {
    PATH_LENGTH = 260,  // longest path handled; longer input is cut to it
    PATH_TOO_LONG = -2, // BuildFileName / BuildKfileName: the path does not fit the out field
};

// Output file names after a base path. extensionForm non-zero: the base's extension replaced by
// ".toc", ".inx" ... (LogFileName adds ".log" to the whole base); zero: replaced by " Contents.txt"
// and so on. The owner window is not used. out must hold the base plus 18 characters. Return 0.
int ContentsFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int IndexFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int ListingFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int LogFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int ReportFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int ReportCSVFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int TablesFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int TablesCSVFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int TablesXMLFileName(HWND hwnd, const char* base, int extensionForm, char* out);
int QuestionnaireFileName(HWND hwnd, const char* base, char* out);

// Cuts the text at its last point, wherever it stands; returns the new length.
int RemoveExtension(char* path);

// folder + "\" + name + "." + extension, with "\.\" and "name\..\" folded away; either of name and
// extension may be empty. out is emptied first and gets at most outSize - 1 characters. Returns the
// length written.
int ComposePath(char* out, int outSize, const char* folder, const char* name, const char* extension);

// A file name with two points (data.cba.cba) is cut at the second one. Returns the new length.
int CutDoubleExtension(char* path);

// The path as a project or list file keeps it: relative to the folder when inside it, else without
// its drive when on the same drive, else whole. Returns the length copied (0 with no out buffer).
int RelativeFileName(char* out, int outSize, const char* path, const char* folder);

// Splits a path into folder (no trailing separator), name and extension (no point). Any out buffer
// may be null. Returns 0.
int SplitPathName(const char* path, char* folder, int folderSize, char* name, int nameSize, char* extension,
                  int extensionSize);

// Checks that the project's data file exists under the extension of its data kind. The name is
// taken relative to the start-up folder. Returns 0, or -1 after message 107 or 111.
int DataFilePath(HWND hwnd, const char* name);

// Blank-padded fields (no terminator). Splits a file name into folder (with its trailing separator),
// name and extension (no point). Returns the length written to the extension field.
int discom_(const char* file, int fileWidth, char* folder, int folderWidth, char* name, int nameWidth,
            char* extension, int extensionWidth);

// Full path of a file given relative to a base folder, its extension replaced by the given
// zero-terminated one unless that is empty or blank. The result is blank-padded into out.
// Returns 0; -1 when the file name could not be split (discom_ has shown its box); PATH_TOO_LONG,
// with out all blanks and nothing shown, when the whole path does not fit min(outWidth, 260).
int BuildFileName(const char* base, int baseWidth, const char* file, int fileWidth, const char* extension,
                  char* out, int outWidth);

// The CL engine's internal file of a script: the script's folder (relative to the base), "kfile\",
// its name and the extension of the three-character field (the script's own when blank).
// Results as BuildFileName.
int BuildKfileName(const char* base, int baseWidth, const char* file, int fileWidth, const char* extension,
                   char* out, int outWidth);
