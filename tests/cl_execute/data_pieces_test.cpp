// Data files read in pieces: the same records whatever the piece size, with lines, quoted line ends,
// CR LF pairs and characters of several bytes cut at every place by pieces of a few bytes. Runs
// clrun.exe as a user does; ZARPO_PIECE_BYTES makes its pieces small. Expected values by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_execute_fixture.h"

namespace {

// Only a mark at the very start is dropped. Compare looks at no more than the string holds, so an
// empty or missing report, or one shorter than three bytes, comes back as it is and fails the
// comparison instead of throwing.
std::string WithoutMark(std::string s) {
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

// Little-endian: the mark FF FE, then each character as its byte and a zero byte, so "A" becomes
// 41 00. This holds for ASCII alone. A byte of a UTF-8 sequence would turn into a character of its
// own, so cases with accented text write their bytes out.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The const char* members are not copies. What they point to, such as the buffer of a std::string
// built in the test, must stay alive and unchanged while the cases are in use.
struct PieceCase {
    const char* what;
    const char* file;    // the data file's name
    std::string data;    // its bytes
    const char* control; // run control lines besides C(A)
    const char* define;  // the DATA stage's statements
    const char* listed;  // the list output file, by hand
};

// Each call works in a scratch directory of its own, so a report left by another piece size cannot
// be read by mistake. The child's output goes to *listing for the failure message; the return
// value is the report without its byte order mark.
std::string RunWithPieces(const PieceCase& c, int piece, std::string* listing) {
    ClScratch dir("pieces");
    WriteFileBytes(dir.Path(c.file), c.data);
    // The case's control lines go before C(A) inside the CONTROL stage, and each must bring its
    // own CR LF. An empty control adds nothing, which is how the card cases run.
    WriteFileBytes(dir.Path("s.stp"), std::string("START CONTROL,\r\n") + c.control + "C(A)=" + c.file +
                                          ",\r\nFINISH CONTROL,\r\nSTART DATA,\r\n" + c.define +
                                          "FINISH DATA,\r\n");
    // The child inherits this process's environment, so the variable has to be set before
    // RunChild. A null value removes it, which leaves clrun.exe with its default piece.
    SetEnvironmentVariableA("ZARPO_PIECE_BYTES", piece > 0 ? std::to_string(piece).c_str() : nullptr);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    // Removed again at once, so that children started by later tests do not run with small pieces.
    SetEnvironmentVariableA("ZARPO_PIECE_BYTES", nullptr);
    *listing = run.output;
    return WithoutMark(ReadFileBytes(dir.Path("s Report.csv")));
}

} // namespace

TEST(DataPieces, RecordsTheSameAtEveryPieceSize) {
    // $105-106 is card 1, columns 5-6, and $205-207 is card 2, columns 5-7. From "001112" and
    // "0012345" come serial 001, then 12 from the first card and 345 from the second: "12,345".
    const char* cards = "SERIAL NUMBER IN COLUMNS 1-3,\r\nCARD NUMBERS 1,2 IN COLUMN 4,\r\n"
                        "DEFINE I $A = $105-106,\r\nDEFINE I $B = $205-207,\r\nLIST CSV $A.$B,\r\n";
    // Fields past column 12, so that short cards end before them. A control character takes one
    // column like any other: in "0012", tab, "bcd", form feed, "fghij34" the 34 stands in columns
    // 15-16. Serial 002 has only short cards and must list 0,0, not the 12 and 34 of the longer
    // cards before it.
    const char* wide = "SERIAL NUMBER IN COLUMNS 1-3,\r\nCARD NUMBERS 1,2 IN COLUMN 4,\r\n"
                       "DEFINE I $A = $113-114,\r\nDEFINE I $B = $215-216,\r\nLIST CSV $A.$B,\r\n";
    // $209-213 counts characters, not bytes: after 001, 2, 345 and a blank, the five letters of
    // the accented word fill columns 9-13 exactly.
    const char* uniText = "SERIAL NUMBER IN COLUMNS 1-3,\r\nCARD NUMBERS 1,2 IN COLUMN 4,\r\n"
                          "DEFINE I $A = $105-106,\r\nDEFINE I $B = $205-207,\r\nDEFINE C $T = $209-213,\r\n"
                          "LIST CSV $A.$B.$T,\r\n";
    // The fields are found by the names in the header line, not by their order: one case has the
    // header SERIAL,T,A and still lists $A first with the number from the last column.
    const char* csv = "SERIAL NUMBER,\r\nDEFINE I $A,\r\nDEFINE I $A = $*,\r\n"
                      "DEFINE C $T(12),\r\nDEFINE C $T = $*,\r\nLIST CSV $A.$T,\r\n";
    std::string eight = "SERIAL NUMBER,\r\n", list = "LIST CSV ";
    // Gives each of $A to $H its two DEFINE lines and builds the list "$A.$B" and so on up to
    // "$H"; only the first name goes without the joining point.
    for (char v = 'A'; v <= 'H'; ++v) {
        eight += std::string("DEFINE I $") + v + ",\r\nDEFINE I $" + v + " = $*,\r\n";
        list += std::string(v > 'A' ? ".$" : "$") + v;
    }
    eight += list + ",\r\n";
    // one-digit fields, runs of them broken by two digits, quotes, a blank and leading zeros
    const char* digitsListed = "1,2,3,4,5,6,7,8\r\n9,8,7,6,5,4,3,21\r\n1,2,3,4,5,6,7,8\r\n"
                               "1,2,3,4,56,7,8,9\r\n0,0,0,0,0,0,0,0\r\n";
    // The cases keep eight.c_str(), so eight must not change from here on. Some literals are split
    // after a hex escape because a following letter such as the f of "fghij" or the e of "end"
    // would be read as one more hex digit.
    const std::vector<PieceCase> cases = {
        {"cards of two lines, a blank line, CR LF pairs, the last line without its end", "d.asc",
         "001112\r\n0012345\r\n\r\n\r\n002167\r\n0022890\r\n003155\r\n0032777", "", cards,
         "12,345\r\n67,890\r\n55,777\r\n"},
        {"cards of 16 columns and more with control characters in them, short cards after long ones", "d.asc",
         "0011abcdefgh12klm42\r\n0012\tbcd\x0c"
         "fghij34\r\n0021\r\n00225\r\n0031abcdefgh77klm\r\n0032zzzzzzzzzz78\r\n",
         "", wide, "12,34\r\n0,0\r\n77,78\r\n"}, // blank columns read as 0
        {"lines ended by LF alone and by CR alone", "d.asc", "001112\n0012345\r002167\n\n0022890\n", "",
         cards, "12,345\r\n67,890\r\n"},
        {"cards in UTF-16 with its mark (read as the locale's bytes)", "d.asc",
         Utf16("001112\r\n0012345\r\n002167\r\n0022890\r\n"), "", cards, "12,345\r\n67,890\r\n"},
        {"cards of UTF-16 records (.uni) from UTF-8 text", "d.uni",
         "001112 \xC3\xA9\xE2\x82\xAC\r\n0012345\r\n002167 \xF0\x9F\x98\x80\r\n0022890\r\n", "", cards,
         "12,345\r\n67,890\r\n"},
        {"cards of UTF-16 records (.uni) from the locale's bytes, an odd length, no end to the last line",
         "d.uni", "001112 \r\n0012345 na\xEFve\r\n0021678\r\n0022895 caf\xE9", "", uniText,
         "12,345,\"na\xC3\xAFve\"\r\n67,895,\"caf\xC3\xA9\"\r\n"},
        {"CSV: quoted line ends, a blank line, UTF-8 text, no end to the last line", "d.csv",
         "SERIAL,A,T\r\n1,11,\"x\r\ny\"\r\n\r\n2,22,\"\xC3\xA9,\xC3\xBC\"\r\n3,333,\xE2\x82\xAC"
         "end",
         "CSVDATA,\r\n", csv,
         "11,\"x y\"\r\n22,\"\xC3\xA9,\xC3\xBC\"\r\n333,\"\xE2\x82\xAC"
         "end\"\r\n"},
        {"CSV: UTF-8 with its mark and a tab separator", "d.csv",
         "\xEF\xBB\xBFSERIAL\tA\tT\r\n7\t70\t\xC3\xA9t\xC3\xA9\r\n8\t80\t\"a b\"\r\n", "CSVDATA,\r\n", csv,
         "70,\"\xC3\xA9t\xC3\xA9\"\r\n80,\"a b\"\r\n"},
        {"CSV: the locale's bytes (not UTF-8)", "d.csv", "SERIAL,A,T\r\n4,40,caf\xE9\r\n5,50,na\xEFve\r\n",
         "CSVDATA,\r\n", csv, "40,\"caf\xC3\xA9\"\r\n50,\"na\xC3\xAFve\"\r\n"},
        {"CSV: the locale's bytes, not UTF-8 only for the continuation bytes after a whole sequence", "d.csv",
         "SERIAL,A,T\r\n4,40,\xC3\xA9\xA9\xA9\xA9\xA9x\r\n5,50,ok\r\n", "CSVDATA,\r\n", csv,
         "40,\"\xC3\x83\xC2\xA9\xC2\xA9\xC2\xA9\xC2\xA9\xC2\xA9x\"\r\n50,\"ok\"\r\n"},
        {"CSV: UTF-16 with its mark", "d.csv", Utf16("SERIAL,A,T\r\n6,60,\"p\r\nq\"\r\n9,90,z\r\n"),
         "CSVDATA,\r\n", csv, "60,\"p q\"\r\n90,\"z\"\r\n"},
        {"CSV: whole numbers last in their lines, bare, blank-padded, quoted, with leading zeros", "d.csv",
         "SERIAL,T,A\r\n1,a,12\r\n2,b, 7\r\n3,c,\"45\"\r\n4,d,8 \r\n5,e,007\r\n6,f,999999999\r\n7,g,99",
         "CSVDATA,\r\n", csv,
         "12,\"a\"\r\n7,\"b\"\r\n45,\"c\"\r\n8,\"d\"\r\n7,\"e\"\r\n999999999,\"f\"\r\n99,\"g\"\r\n"},
        {"CSV: one-digit fields in runs, then two digits, quotes, a blank, leading zeros", "d.csv",
         "SERIAL,A,B,C,D,E,F,G,H\r\n1,1,2,3,4,5,6,7,8\r\n2,9,8,7,6,5,4,03,21\r\n3,1,\"2\",3,4,5,6,7,8\r\n"
         "4,1,2, 3,4,56,7,8,9\r\n5,0,0,0,0,0,0,0,0",
         "CSVDATA,\r\n", eight.c_str(), digitsListed},
        {"CSV: the same with a tab separator", "d.csv",
         "SERIAL\tA\tB\tC\tD\tE\tF\tG\tH\r\n1\t1\t2\t3\t4\t5\t6\t7\t8\r\n2\t9\t8\t7\t6\t5\t4\t03\t21\r\n"
         "3\t1\t\"2\"\t3\t4\t5\t6\t7\t8\r\n4\t1\t2\t 3\t4\t56\t7\t8\t9\r\n5\t0\t0\t0\t0\t0\t0\t0\t0",
         "CSVDATA,\r\n", eight.c_str(), digitsListed},
    };
    // 0: the default piece, which holds each file whole.
    for (const PieceCase& c : cases)
        for (int piece : {0, 1, 2, 3, 5, 8, 13, 32}) {
            // Filled by the call inside EXPECT_EQ, which has finished by the time a failure
            // message is put together.
            std::string listing;
            EXPECT_EQ(RunWithPieces(c, piece, &listing), c.listed)
                << c.what << ", pieces of " << piece << "\n"
                << listing;
        }
}

// A NUL anywhere in a file read in pieces stops the run as in a file read whole: line and column. In
// byte text read into UTF-16 (.uni) a NUL is one byte. Pieces of 32 bytes are checked 16 bytes at a time.
TEST(DataPieces, ANulFoundInEveryPartOfAPiece) {
    struct NulCase {
        const char* file;
        std::string data;
        size_t line;       // where the line the NUL goes into begins
        const char* named; // that line as the message names it
        const char* control;
        const char* define;
    };
    // Each chosen line has ten characters, so columns 1 to 10 put the NUL before one of them and
    // column 11 puts it between the last one and the CR. In the first case these are offsets 16 to
    // 26, on both sides of 26, a multiple of 13.
    const std::vector<NulCase> cases = {
        {"d.csv", "SERIAL,A\r\n1,11\r\n2,22222222\r\n3,33\r\n", 16, "D.CSV line 3", "CSVDATA,\r\n",
         "SERIAL NUMBER,\r\nDEFINE I $A,\r\nDEFINE I $A = $*,\r\n"},
        {"d.csv", "SERIAL,A,\xC3\xA9\r\n1,11\r\n2,22222222\r\n3,33\r\n", 19, "D.CSV line 3", "CSVDATA,\r\n",
         "SERIAL NUMBER,\r\nDEFINE I $A,\r\nDEFINE I $A = $*,\r\n"},
        {"d.uni", "001112\r\n0012345678\r\n002167\r\n0022890\r\n", 8, "D.UNI line 2", "",
         "SERIAL NUMBER IN COLUMNS 1-3,\r\nCARD NUMBERS 1,2 IN COLUMN 4,\r\nDEFINE I $A = $105-106,\r\n"},
    };
    for (const NulCase& c : cases)
        for (int piece : {13, 32})
            for (int column = 1; column <= 11; ++column) {
                ClScratch dir("piecesnul");
                std::string bytes = c.data;
                // Columns count from 1, so column 1 inserts at the line's first byte. The form
                // with a count and a character is needed: a "\0" literal passed as a C string
                // would insert nothing.
                bytes.insert(c.line + (size_t)column - 1, 1, '\0');
                WriteFileBytes(dir.Path(c.file), bytes);
                WriteFileBytes(dir.Path("s.stp"),
                               std::string("START CONTROL,\r\n") + c.control + "C(A)=" + c.file +
                                   ",\r\nFINISH CONTROL,\r\nSTART DATA,\r\n" + c.define + "FINISH DATA,\r\n");
                SetEnvironmentVariableA("ZARPO_PIECE_BYTES", std::to_string(piece).c_str());
                ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
                SetEnvironmentVariableA("ZARPO_PIECE_BYTES", nullptr);
                const std::string want =
                    std::string(c.named) + ", column " + std::to_string(column) + ": a NUL byte, not read";
                EXPECT_NE(run.output.find(want), std::string::npos) << want << ", pieces of " << piece << "\n"
                                                                    << run.output;
            }
}
