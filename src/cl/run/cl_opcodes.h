// Instruction set of the CL interpreter, shared by the compiler's code emitters and the
// interpreter: opcode numbers, instruction lengths and operand shapes.
//
// Code is a stream of signed 16-bit words: the opcode word, then its operands. A 32-bit operand is
// two words, low word first; a 64-bit integer or a double is four words, lowest word first.
#pragma once
#include <cstdint>

// Describes the CL code stream closely enough to step through it without running it. An opcode
// number is an index into a constant table, whose row gives the name, the length rule, the limits
// on where the instruction may run, and the operand layout. ClInstructionLength takes the word at
// the current position, gets its row from ClOpcodeInfo and turns the rule, with a count operand
// where the length varies, into a number of words checked against those at hand. Adding that
// number to the position reaches the next instruction, while 0 means the walk cannot go on.
// Numbers, rows and rules must therefore change together.
enum ClOpcode : int16_t {
    // Zero is a real instruction of one word, not an invalid code, so a stretch of zeroed words is
    // walked one word at a time and is not reported as an error.
    OP_NOP = 0,
    OP_BITSTOLIST = 1,
    OP_FIELDTOLIST = 2,
    // Numbers are written out rather than counted up, so the gap at 3 does not move the later
    // ones. The table is indexed by these numbers, so a gap still needs its placeholder row there.
    OP_RANGECODE = 4,
    OP_TESTWORD = 5,
    OP_TESTEQ = 6,
    OP_TESTGT = 7,
    OP_TESTLT = 8,
    // The three OP_CMP codes from here have no operand words, so both sides of the comparison must
    // come from the interpreter's state. OP_TESTEQ, OP_TESTGT and OP_TESTLT each carry one word in
    // the code, which makes them two words long instead of one.
    OP_CMPEQ = 9,
    OP_CMPGT = 10,
    OP_CMPLT = 11,
    OP_SETELSE = 12,
    OP_LISTATOB = 13,
    OP_STOREMULTI = 14,
    OP_TESTBITS = 15,
    OP_TESTRANGE8 = 16,
    OP_TESTRANGE16 = 17,
    OP_TESTRANGE64 = 18,
    OP_TABULATE = 19,
    OP_TESTCOLS = 20,
    OP_CODEIFTRUE = 21,
    OP_LPAREN = 22,
    OP_NOT = 23,
    OP_OR = 24,
    OP_AND = 25,
    OP_EOR = 26,
    OP_EQV = 27,
    OP_RPAREN = 28,
    OP_INVERT = 29,
    OP_TABLESTART = 30,
    OP_LOADFIELD = 31,
    OP_COUNTCODES = 32,
    OP_TRUE = 33,
    OP_FALSE = 34,
    OP_TESTEMPTY = 35,
    OP_NEWLIST = 36,
    OP_NEWLISTFOR = 37,
    OP_STORESINGLE = 38,
    OP_PUNCHLIST = 39,
    OP_FORMAT = 40,
    OP_SINGLETOLISTEND = 41,
    OP_ENDLIST = 42,
    OP_SINGLETOLIST = 43,
    OP_CONSTTOLIST = 44,
    OP_NEWLISTB = 45,
    OP_FLAGSTOLIST = 46,
    OP_TESTCODE = 47,
    OP_ORWORD = 48,
    OP_ANDWORD = 49,
    OP_SETCODEBIT = 50,
    OP_RESETVARS = 51,
    OP_ZERO = 52,
    OP_STOREFIELD = 53,
    OP_CLEARIFEQ = 54,
    // The operand is a 32-bit position split over two words, low word first. Position 70000 is
    // 65536 + 4464, so the instruction is stored as the words 55, 4464, 1.
    OP_GOTO = 55,
    OP_IFNOT = 56,
    OP_EXPANDPAIRS = 57,
    OP_GOOUT = 58,
    OP_GOBACK = 59,
    OP_GOTOINDEX = 60,
    OP_GOOUTINDEX = 61,
    OP_SELECTFILE = 62,
    OP_READ = 63,
    OP_SHOWCOLS = 64,
    // Has the same length and operand shape as OP_READ, so a walker or lister handles both alike
    // and the opcode number is the one thing that tells them apart.
    OP_READ2 = 65,
    OP_WRITEBACK = 66,
    OP_CLEARRECORD = 67,
    OP_WRITE = 68,
    OP_PLACECARD = 69,
    OP_CLEARARRAY = 70,
    OP_PUTCODECOL = 71,
    OP_MOVECOLS = 72,
    OP_TESTCURCOL = 73,
    OP_SPREADPUNCHES = 74,
    OP_COLSTOREAL = 75,
    OP_REALTOCOLS = 76,
    OP_PUNCHESTOLIST = 77,
    OP_TESTCOL = 78,
    OP_TESTCOLBITS = 79,
    OP_COUNTFILLED = 80,
    OP_BLANKCOLS = 81,
    OP_LOADINT = 82,
    OP_LOADK = 83,
    OP_STOREINT = 84,
    OP_PICKK = 85,
    OP_CLEARA = 86,
    OP_ATOB = 87,
    OP_ALLCODES = 88,
    OP_RANGECODE32 = 89,
    OP_COLSTOINT = 90,
    OP_LOADK64 = 91,
    OP_LISTAND = 92,
    OP_LISTOR = 93,
    OP_LISTEOR = 94,
    OP_LISTNOT = 95,
    OP_LISTPRODUCT = 96,
    OP_GRIDCODE = 97,
    OP_STOP = 98,
    // One word without operands, as OP_NOP is, but under a number and a row of its own. Code that
    // looks for fillers by number has to test for both.
    OP_NOP99 = 99,
    OP_LOADCODECOL = 100,
    OP_INCSTATS = 101,
    OP_COUNTB = 103,
    OP_RECODEB = 104,
    OP_BLOCKSTART = 105,
    OP_BLOCKEND = 106,
    OP_LISTTOFIELDS = 107,
    OP_ORCOL = 108,
    OP_ANDCOL = 109,
    OP_ENDRECORD = 110,
    OP_FIELDSTOLISTB = 111,
    OP_RESETWEIGHTS = 112,
    OP_TESTBHAS = 114,
    OP_TESTBRANGE = 115,
    OP_COLCOUNTS = 116,
    OP_TEX = 117,
    OP_TVAL = 118,
    OP_TNEG = 119,
    OP_LOADCONSTANTS = 120,
    OP_LOADPART = 121,
    OP_COMBINEPART = 122,
    OP_PARTSET = 123,
    OP_PARTRANGE = 124,
    OP_PARTELEMENTS = 125,
    OP_STOREPART = 126,
    OP_FIRSTCELL = 127,
    OP_TABLEREF = 128,
    OP_ARRAYFUNC = 129,
    OP_TEXTFUNC = 130,
    OP_RTOA = 131,
    OP_ATOR = 132,
    OP_LOADREAL = 133,
    OP_STOREREAL = 134,
    OP_LOADRK = 135,
    OP_RTOR2 = 136,
    // Takes one operand word where OP_LOADRK takes a four-word double, so it is two words long
    // instead of five. Replacing one with the other changes the length of the code and moves what
    // follows it.
    OP_LOADRK16 = 137,
    OP_TESTELEMENT = 138,
    OP_ELEMENT = 139,
    OP_ARRAY = 140,
    OP_OUTSTART = 141,
    OP_OUTEND = 142,
    OP_LISTLOOKUP = 143,
    OP_DISPLAYWORD = 144,
    OP_LISTLABELS = 145,
    OP_SHOWLOC = 146,
    OP_PRINTARRAY = 147,
    OP_SHOWVAR = 148,
    OP_CHECKPOINT = 150,
    OP_VALUEOF = 151,
    OP_CELLOF = 152,
    OP_CELLTOTEXT = 153,
    OP_TEXTTOCELL = 154,
    OP_LISTSEQUAL = 155,
    OP_RIM = 156,
    OP_WRITEMARK = 157,
    OP_UPDATEHELD = 158,
    OP_INTTOR = 159,
    OP_VALUEOFMULTI = 160,
    OP_RTOSTAT = 161,
    OP_TESTREQ = 162,
    OP_TESTRGT = 163,
    OP_TESTRLT = 164,
    OP_CMPREQ = 165,
    OP_CMPRGT = 166,
    OP_CMPRLT = 167,
    OP_TESTRRANGE = 168,
    OP_COUNTMASK = 169,
    OP_LOADTEXT = 170,
    OP_COLSTOTEXT = 171,
    OP_VARTOTEXT = 172,
    OP_TEXTTOCOLS = 173,
    OP_TEXTTOVAR = 174,
    OP_TEXTTOT2 = 175,
    OP_TEXTEQ = 176,
    OP_TEXTGT = 177,
    OP_TEXTLT = 178,
    OP_CONCAT = 179,
    OP_PARTCOLUMN = 180,
    OP_RESULT = 181,
    OP_OPEN = 182,
    OP_NEG = 183,
    OP_ADD = 184,
    OP_SUB = 185,
    OP_MUL = 186,
    OP_DIV = 187,
    OP_FUNCTION = 188,
    OP_OPERAND = 189,
    OP_CLOSE = 190,
    OP_TRUNCATE = 191,
    OP_SAVELIST = 192,
    OP_RESTORELIST = 193,
    OP_SETW1 = 194,
    OP_SETW2 = 195,
    // The three 64-bit tests carry a four-word operand for values that one signed word cannot
    // hold. The value 100000 is 0x186A0, stored lowest word first as 0x86A0, 1, 0, 0. The first of
    // these reads as -31072 in a signed word, so the words must be joined as unsigned 16-bit parts
    // or the sign spreads into the upper ones.
    OP_TESTEQ64 = 196,
    OP_TESTGT64 = 197,
    OP_TESTLT64 = 198,
    // The highest number the table covers. A further opcode needs CL_OPCODE_COUNT raised and a row
    // added at the end of kClOpTable, or ClOpcodeInfo refuses it as out of range.
    OP_CURRENT = 199,
};

// The second word of OP_CURRENT past the kinds of value it reads (2 codes, 3 real, 7 text, 8 whole
// number): the field's whole number stored in the variable of the first word.
enum : int16_t { CURRENT_STORE_WHOLE = 9 };

// Opcodes 0..199 are instruction codes; 3, 102, 113 and 149 (and anything above 199) have no handler.
enum : int32_t { CL_OPCODE_COUNT = 200 };

// How an instruction's length in words is found.
enum ClOpLength : uint8_t {
    // Being zero, this is also the rule of a row that has no initializer. Rows left out at the end
    // of the table thus count as no instruction, instead of having a length of 0 that would stall
    // a walk.
    OPLEN_NONE = 0,         // not an instruction
    OPLEN_FIXED = 1,        // the fixed length of the table
    // The count includes its own word. With n = 4 the instruction has five words: the opcode, n,
    // and three more. The smallest valid n is therefore 1.
    OPLEN_N_PLUS_1 = 2,     // n + 1, n the first operand word (60, 61, 85, 151, 160)
    // Here the count leaves out its own word. With n = 4 the instruction has six words: the
    // opcode, n, and four more. The second w in the shape of OP_FORMAT is the first of those four,
    // not an extra word.
    OPLEN_N_PLUS_2 = 3,     // n + 2, n the first operand word (40)
    // The count covers only the block behind two single operand words. With w = 5 the length is 8:
    // the opcode, w, the second operand, and five words of block.
    OPLEN_THREE_PLUS_W = 4, // 3 + w, w the first operand word (170)
    // The same sum as the rule before it, but the count is the third word of the instruction, so
    // three words must be at hand before the length can be worked out. With m = 2 the length is 5.
    OPLEN_THREE_PLUS_M = 5, // 3 + m, m the second operand word (158)
    // The count is in groups of three words, not in single words. With n = 2 the length is 8: the
    // opcode, n, and two groups of three.
    OPLEN_TWO_PLUS_3N = 6,  // 2 + 3n, n the first operand word (156)
};

// Where an opcode may run.
enum : uint8_t {
    // The OPF_ values are separate bits that a row may combine, so test them with & and not by
    // equality. A row with no stage bit states no stage limit. The functions here do not look at
    // the flags, so a valid length says nothing about whether the instruction may run in the
    // current stage.
    OPF_DATA = 1,       // DATA stage only
    OPF_TABLES = 2,     // TABLES stage only
    // The opposite of OPF_TABLES, so a row carrying both could run in no stage. OP_CLEARRECORD is
    // the row that uses it.
    OPF_NOT_TABLES = 4, // any stage but TABLES
    // Independent of the stage bits: OP_SPREADPUNCHES has it together with OPF_DATA, and both
    // conditions then apply.
    OPF_PUNCH = 8,      // needs punch columns (not byte or UTF-16 data)
    // Set on OP_GOTO, OP_GOOUT, OP_GOTOINDEX and OP_GOOUTINDEX. Since the positions are absolute,
    // code that is moved, or that has words inserted before a destination, needs these operands
    // adjusted. A new opcode that holds such positions needs this bit, so that code going by the
    // flags can find it.
    OPF_JUMP = 16,      // carries absolute code positions as destinations
};

// Operand shape letters, in the order the operands follow the opcode word:
//   w 16-bit word   l 32-bit value   q 64-bit integer   d double
//   x word not read   X two words not read   * a block whose length the length rule gives
struct ClOpInfo {
    // Null in the placeholder rows for unused numbers. Going through ClOpcodeInfo avoids meeting
    // it, because those rows are not handed out.
    const char* name;
    // Decides whether the row is an instruction at all and how its length is worked out. It also
    // settles whether words holds a usable number.
    uint8_t rule;  // ClOpLength
    // Must equal one plus the widths of the shape letters, with w and x one word, l and X two, q
    // and d four. OP_READ has the shape lwwlll, so 1 + 2 + 1 + 1 + 2 + 2 + 2 = 11. A wrong number
    // here makes a walk land in the middle of an instruction and take an operand for an opcode.
    uint8_t words; // fixed length including the opcode word (0 for variable lengths)
    uint8_t flags; // OPF_ bits
    // Empty, not null, in the rows written out below, including the placeholders. The length
    // calculation never reads it, so a shape that disagrees with words or with the rule goes
    // unnoticed there and must be kept right by hand.
    const char* shape;
};

// A row belongs to an opcode purely by its position; the names and the trailing numbers are not
// checked against the enum. Leaving out or adding a row in the middle gives every later opcode the
// length of its neighbour. Too many rows do not compile, but too few do, and the rest are then
// zero-filled. Being inline constexpr, the table is one shared read-only object for all the
// sources that include it.
inline constexpr ClOpInfo kClOpTable[CL_OPCODE_COUNT] = {
    {"OP_NOP", OPLEN_FIXED, 1, 0, ""},                                 // 0
    {"OP_BITSTOLIST", OPLEN_FIXED, 5, 0, "lww"},                       // 1
    {"OP_FIELDTOLIST", OPLEN_FIXED, 5, 0, "lww"},                      // 2
    {nullptr, OPLEN_NONE, 0, 0, ""},                                   // 3
    {"OP_RANGECODE", OPLEN_FIXED, 3, 0, "ww"},                         // 4
    {"OP_TESTWORD", OPLEN_FIXED, 4, 0, "lw"},                          // 5
    {"OP_TESTEQ", OPLEN_FIXED, 2, 0, "w"},                             // 6
    {"OP_TESTGT", OPLEN_FIXED, 2, 0, "w"},                             // 7
    {"OP_TESTLT", OPLEN_FIXED, 2, 0, "w"},                             // 8
    {"OP_CMPEQ", OPLEN_FIXED, 1, 0, ""},                               // 9
    {"OP_CMPGT", OPLEN_FIXED, 1, 0, ""},                               // 10
    {"OP_CMPLT", OPLEN_FIXED, 1, 0, ""},                               // 11
    {"OP_SETELSE", OPLEN_FIXED, 1, 0, ""},                             // 12
    {"OP_LISTATOB", OPLEN_FIXED, 1, 0, ""},                            // 13
    {"OP_STOREMULTI", OPLEN_FIXED, 5, 0, "lww"},                       // 14
    {"OP_TESTBITS", OPLEN_FIXED, 5, 0, "lww"},                         // 15
    {"OP_TESTRANGE8", OPLEN_FIXED, 2, 0, "w"},                         // 16
    {"OP_TESTRANGE16", OPLEN_FIXED, 3, 0, "ww"},                       // 17
    {"OP_TESTRANGE64", OPLEN_FIXED, 9, 0, "qq"},                       // 18
    {"OP_TABULATE", OPLEN_FIXED, 9, 0, "lwwwwww"},                     // 19
    {"OP_TESTCOLS", OPLEN_FIXED, 7, 0, "lll"},                         // 20
    {"OP_CODEIFTRUE", OPLEN_FIXED, 1, 0, ""},                          // 21
    {"OP_LPAREN", OPLEN_FIXED, 1, 0, ""},                              // 22
    {"OP_NOT", OPLEN_FIXED, 1, 0, ""},                                 // 23
    {"OP_OR", OPLEN_FIXED, 1, 0, ""},                                  // 24
    {"OP_AND", OPLEN_FIXED, 1, 0, ""},                                 // 25
    {"OP_EOR", OPLEN_FIXED, 1, 0, ""},                                 // 26
    {"OP_EQV", OPLEN_FIXED, 1, 0, ""},                                 // 27
    {"OP_RPAREN", OPLEN_FIXED, 1, 0, ""},                              // 28
    {"OP_INVERT", OPLEN_FIXED, 1, 0, ""},                              // 29
    {"OP_TABLESTART", OPLEN_FIXED, 1, 0, ""},                          // 30
    {"OP_LOADFIELD", OPLEN_FIXED, 5, 0, "lww"},                        // 31
    {"OP_COUNTCODES", OPLEN_FIXED, 5, 0, "lww"},                       // 32
    {"OP_TRUE", OPLEN_FIXED, 1, 0, ""},                                // 33
    {"OP_FALSE", OPLEN_FIXED, 1, 0, ""},                               // 34
    {"OP_TESTEMPTY", OPLEN_FIXED, 1, 0, ""},                           // 35
    {"OP_NEWLIST", OPLEN_FIXED, 1, 0, ""},                             // 36
    {"OP_NEWLISTFOR", OPLEN_FIXED, 2, 0, "w"},                         // 37
    {"OP_STORESINGLE", OPLEN_FIXED, 5, 0, "lww"},                      // 38
    {"OP_PUNCHLIST", OPLEN_FIXED, 4, 0, "lw"},                         // 39
    {"OP_FORMAT", OPLEN_N_PLUS_2, 0, 0, "ww*"},                        // 40
    {"OP_SINGLETOLISTEND", OPLEN_FIXED, 6, 0, "lwww"},                 // 41
    {"OP_ENDLIST", OPLEN_FIXED, 1, 0, ""},                             // 42
    {"OP_SINGLETOLIST", OPLEN_FIXED, 6, 0, "lwww"},                    // 43
    {"OP_CONSTTOLIST", OPLEN_FIXED, 3, 0, "ww"},                       // 44
    {"OP_NEWLISTB", OPLEN_FIXED, 1, 0, ""},                            // 45
    {"OP_FLAGSTOLIST", OPLEN_FIXED, 5, OPF_DATA, "ll"},                // 46
    {"OP_TESTCODE", OPLEN_FIXED, 5, 0, "lww"},                         // 47
    {"OP_ORWORD", OPLEN_FIXED, 4, 0, "lw"},                            // 48
    {"OP_ANDWORD", OPLEN_FIXED, 4, 0, "lw"},                           // 49
    {"OP_SETCODEBIT", OPLEN_FIXED, 6, 0, "lwww"},                      // 50
    {"OP_RESETVARS", OPLEN_FIXED, 2, OPF_DATA, "w"},                   // 51
    {"OP_ZERO", OPLEN_FIXED, 2, 0, "w"},                               // 52
    {"OP_STOREFIELD", OPLEN_FIXED, 6, 0, "lwww"},                      // 53
    {"OP_CLEARIFEQ", OPLEN_FIXED, 5, 0, "lww"},                        // 54
    {"OP_GOTO", OPLEN_FIXED, 3, OPF_JUMP, "l"},                        // 55
    {"OP_IFNOT", OPLEN_FIXED, 2, 0, "w"},                              // 56
    {"OP_EXPANDPAIRS", OPLEN_FIXED, 3, 0, "ww"},                       // 57
    {"OP_GOOUT", OPLEN_FIXED, 3, OPF_JUMP, "l"},                       // 58
    {"OP_GOBACK", OPLEN_FIXED, 1, 0, ""},                              // 59
    {"OP_GOTOINDEX", OPLEN_N_PLUS_1, 0, OPF_JUMP, "w*"},               // 60
    {"OP_GOOUTINDEX", OPLEN_N_PLUS_1, 0, OPF_JUMP, "w*"},              // 61
    {"OP_SELECTFILE", OPLEN_FIXED, 2, OPF_DATA, "w"},                  // 62
    {"OP_READ", OPLEN_FIXED, 11, 0, "lwwlll"},                         // 63
    {"OP_SHOWCOLS", OPLEN_FIXED, 6, OPF_DATA, "llw"},                  // 64
    {"OP_READ2", OPLEN_FIXED, 11, 0, "lwwlll"},                        // 65
    {"OP_WRITEBACK", OPLEN_FIXED, 1, 0, ""},                           // 66
    {"OP_CLEARRECORD", OPLEN_FIXED, 1, OPF_NOT_TABLES, ""},            // 67
    {"OP_WRITE", OPLEN_FIXED, 6, 0, "lwl"},                            // 68
    {"OP_PLACECARD", OPLEN_FIXED, 3, OPF_DATA, "l"},                   // 69
    {"OP_CLEARARRAY", OPLEN_FIXED, 5, 0, "ll"},                        // 70
    {"OP_PUTCODECOL", OPLEN_FIXED, 3, OPF_PUNCH, "l"},                 // 71
    {"OP_MOVECOLS", OPLEN_FIXED, 7, OPF_DATA, "lll"},                  // 72
    {"OP_TESTCURCOL", OPLEN_FIXED, 2, OPF_PUNCH, "w"},                 // 73
    {"OP_SPREADPUNCHES", OPLEN_FIXED, 7, OPF_DATA | OPF_PUNCH, "lll"}, // 74
    {"OP_COLSTOREAL", OPLEN_FIXED, 5, OPF_DATA, "ll"},                 // 75
    {"OP_REALTOCOLS", OPLEN_FIXED, 5, OPF_DATA, "ll"},                 // 76
    {"OP_PUNCHESTOLIST", OPLEN_FIXED, 6, OPF_PUNCH, "lwl"},            // 77
    {"OP_TESTCOL", OPLEN_FIXED, 4, OPF_PUNCH, "lw"},                   // 78
    {"OP_TESTCOLBITS", OPLEN_FIXED, 5, OPF_PUNCH, "lww"},              // 79
    {"OP_COUNTFILLED", OPLEN_FIXED, 5, 0, "ll"},                       // 80
    {"OP_BLANKCOLS", OPLEN_FIXED, 5, 0, "ll"},                         // 81
    {"OP_LOADINT", OPLEN_FIXED, 4, 0, "lw"},                           // 82
    {"OP_LOADK", OPLEN_FIXED, 2, 0, "w"},                              // 83
    {"OP_STOREINT", OPLEN_FIXED, 4, 0, "lw"},                          // 84
    {"OP_PICKK", OPLEN_N_PLUS_1, 0, 0, "w*"},                          // 85
    {"OP_CLEARA", OPLEN_FIXED, 1, 0, ""},                              // 86
    {"OP_ATOB", OPLEN_FIXED, 1, 0, ""},                                // 87
    {"OP_ALLCODES", OPLEN_FIXED, 2, 0, "w"},                           // 88
    {"OP_RANGECODE32", OPLEN_FIXED, 5, 0, "ll"},                       // 89
    {"OP_COLSTOINT", OPLEN_FIXED, 5, OPF_DATA, "ll"},                  // 90
    {"OP_LOADK64", OPLEN_FIXED, 5, 0, "q"},                            // 91
    {"OP_LISTAND", OPLEN_FIXED, 2, 0, "w"},                            // 92
    {"OP_LISTOR", OPLEN_FIXED, 2, 0, "w"},                             // 93
    {"OP_LISTEOR", OPLEN_FIXED, 2, 0, "w"},                            // 94
    {"OP_LISTNOT", OPLEN_FIXED, 2, 0, "w"},                            // 95
    {"OP_LISTPRODUCT", OPLEN_FIXED, 2, 0, "w"},                        // 96
    {"OP_GRIDCODE", OPLEN_FIXED, 3, 0, "xw"},                          // 97
    {"OP_STOP", OPLEN_FIXED, 1, 0, ""},                                // 98
    {"OP_NOP99", OPLEN_FIXED, 1, 0, ""},                               // 99
    {"OP_LOADCODECOL", OPLEN_FIXED, 3, OPF_PUNCH, "l"},                // 100
    {"OP_INCSTATS", OPLEN_FIXED, 9, 0, "lwwwwxw"},                     // 101
    {nullptr, OPLEN_NONE, 0, 0, ""},                                   // 102
    {"OP_COUNTB", OPLEN_FIXED, 1, 0, ""},                              // 103
    {"OP_RECODEB", OPLEN_FIXED, 5, 0, "ll"},                           // 104
    {"OP_BLOCKSTART", OPLEN_FIXED, 3, OPF_TABLES, "l"},                // 105
    {"OP_BLOCKEND", OPLEN_FIXED, 1, OPF_TABLES, ""},                   // 106
    {"OP_LISTTOFIELDS", OPLEN_FIXED, 6, OPF_DATA, "llw"},              // 107
    {"OP_ORCOL", OPLEN_FIXED, 4, OPF_PUNCH, "lw"},                     // 108
    {"OP_ANDCOL", OPLEN_FIXED, 4, OPF_PUNCH, "lw"},                    // 109
    {"OP_ENDRECORD", OPLEN_FIXED, 1, 0, ""},                           // 110
    {"OP_FIELDSTOLISTB", OPLEN_FIXED, 6, OPF_DATA, "llw"},             // 111
    {"OP_RESETWEIGHTS", OPLEN_FIXED, 1, 0, ""},                        // 112
    {nullptr, OPLEN_NONE, 0, 0, ""},                                   // 113
    {"OP_TESTBHAS", OPLEN_FIXED, 3, 0, "l"},                           // 114
    {"OP_TESTBRANGE", OPLEN_FIXED, 5, 0, "ll"},                        // 115
    {"OP_COLCOUNTS", OPLEN_FIXED, 9, OPF_DATA, "lllX"},                // 116
    {"OP_TEX", OPLEN_FIXED, 6, 0, "lwww"},                             // 117
    {"OP_TVAL", OPLEN_FIXED, 4, 0, "lw"},                              // 118
    {"OP_TNEG", OPLEN_FIXED, 4, 0, "lw"},                              // 119
    {"OP_LOADCONSTANTS", OPLEN_FIXED, 6, 0, "llw"},                    // 120
    {"OP_LOADPART", OPLEN_FIXED, 1, 0, ""},                            // 121
    {"OP_COMBINEPART", OPLEN_FIXED, 2, 0, "w"},                        // 122
    {"OP_PARTSET", OPLEN_FIXED, 2, 0, "w"},                            // 123
    {"OP_PARTRANGE", OPLEN_FIXED, 7, 0, "llww"},                       // 124
    {"OP_PARTELEMENTS", OPLEN_FIXED, 5, 0, "ll"},                      // 125
    {"OP_STOREPART", OPLEN_FIXED, 1, 0, ""},                           // 126
    {"OP_FIRSTCELL", OPLEN_FIXED, 1, 0, ""},                           // 127
    {"OP_TABLEREF", OPLEN_FIXED, 6, 0, "lwww"},                        // 128
    {"OP_ARRAYFUNC", OPLEN_FIXED, 5, 0, "lww"},                        // 129
    {"OP_TEXTFUNC", OPLEN_FIXED, 2, 0, "w"},                           // 130
    {"OP_RTOA", OPLEN_FIXED, 1, 0, ""},                                // 131
    {"OP_ATOR", OPLEN_FIXED, 1, 0, ""},                                // 132
    {"OP_LOADREAL", OPLEN_FIXED, 3, 0, "l"},                           // 133
    {"OP_STOREREAL", OPLEN_FIXED, 3, 0, "l"},                          // 134
    {"OP_LOADRK", OPLEN_FIXED, 5, 0, "d"},                             // 135
    {"OP_RTOR2", OPLEN_FIXED, 1, 0, ""},                               // 136
    {"OP_LOADRK16", OPLEN_FIXED, 2, 0, "w"},                           // 137
    {"OP_TESTELEMENT", OPLEN_FIXED, 4, 0, "www"},                      // 138
    {"OP_ELEMENT", OPLEN_FIXED, 2, 0, "w"},                            // 139
    {"OP_ARRAY", OPLEN_FIXED, 10, 0, "wwlwwwww"},                      // 140
    {"OP_OUTSTART", OPLEN_FIXED, 7, 0, "lwwww"},                       // 141
    {"OP_OUTEND", OPLEN_FIXED, 1, 0, ""},                              // 142
    {"OP_LISTLOOKUP", OPLEN_FIXED, 7, 0, "wwwwww"},                    // 143
    {"OP_DISPLAYWORD", OPLEN_FIXED, 2, 0, "w"},                        // 144
    {"OP_LISTLABELS", OPLEN_FIXED, 3, 0, "ww"},                        // 145
    {"OP_SHOWLOC", OPLEN_FIXED, 6, 0, "wll"},                          // 146
    {"OP_PRINTARRAY", OPLEN_FIXED, 11, 0, "wwwwwwwwww"},               // 147
    {"OP_SHOWVAR", OPLEN_FIXED, 4, 0, "www"},                          // 148
    {nullptr, OPLEN_NONE, 0, 0, ""},                                   // 149
    {"OP_CHECKPOINT", OPLEN_FIXED, 1, 0, ""},                          // 150
    {"OP_VALUEOF", OPLEN_N_PLUS_1, 0, 0, "w*"},                        // 151
    {"OP_CELLOF", OPLEN_FIXED, 6, 0, "lwww"},                          // 152
    {"OP_CELLTOTEXT", OPLEN_FIXED, 1, 0, ""},                          // 153
    {"OP_TEXTTOCELL", OPLEN_FIXED, 1, 0, ""},                          // 154
    {"OP_LISTSEQUAL", OPLEN_FIXED, 1, 0, ""},                          // 155
    {"OP_RIM", OPLEN_TWO_PLUS_3N, 0, 0, "w*"},                         // 156
    {"OP_WRITEMARK", OPLEN_FIXED, 2, 0, "w"},                          // 157
    {"OP_UPDATEHELD", OPLEN_THREE_PLUS_M, 0, 0, "ww*"},                // 158
    {"OP_INTTOR", OPLEN_FIXED, 4, 0, "lw"},                            // 159
    {"OP_VALUEOFMULTI", OPLEN_N_PLUS_1, 0, 0, "w*"},                   // 160
    {"OP_RTOSTAT", OPLEN_FIXED, 1, 0, ""},                             // 161
    {"OP_TESTREQ", OPLEN_FIXED, 5, 0, "d"},                            // 162
    {"OP_TESTRGT", OPLEN_FIXED, 5, 0, "d"},                            // 163
    {"OP_TESTRLT", OPLEN_FIXED, 5, 0, "d"},                            // 164
    {"OP_CMPREQ", OPLEN_FIXED, 1, 0, ""},                              // 165
    {"OP_CMPRGT", OPLEN_FIXED, 1, 0, ""},                              // 166
    {"OP_CMPRLT", OPLEN_FIXED, 1, 0, ""},                              // 167
    {"OP_TESTRRANGE", OPLEN_FIXED, 9, 0, "dd"},                        // 168
    {"OP_COUNTMASK", OPLEN_FIXED, 4, OPF_PUNCH, "lw"},                 // 169
    {"OP_LOADTEXT", OPLEN_THREE_PLUS_W, 0, 0, "ww*"},                  // 170
    {"OP_COLSTOTEXT", OPLEN_FIXED, 5, OPF_DATA, "ll"},                 // 171
    {"OP_VARTOTEXT", OPLEN_FIXED, 6, 0, "lwww"},                       // 172
    {"OP_TEXTTOCOLS", OPLEN_FIXED, 5, OPF_DATA, "ll"},                 // 173
    {"OP_TEXTTOVAR", OPLEN_FIXED, 6, 0, "lwww"},                       // 174
    {"OP_TEXTTOT2", OPLEN_FIXED, 1, 0, ""},                            // 175
    {"OP_TEXTEQ", OPLEN_FIXED, 1, 0, ""},                              // 176
    {"OP_TEXTGT", OPLEN_FIXED, 1, 0, ""},                              // 177
    {"OP_TEXTLT", OPLEN_FIXED, 1, 0, ""},                              // 178
    {"OP_CONCAT", OPLEN_FIXED, 1, 0, ""},                              // 179
    {"OP_PARTCOLUMN", OPLEN_FIXED, 4, 0, "lw"},                        // 180
    {"OP_RESULT", OPLEN_FIXED, 1, 0, ""},                              // 181
    {"OP_OPEN", OPLEN_FIXED, 1, 0, ""},                                // 182
    {"OP_NEG", OPLEN_FIXED, 1, 0, ""},                                 // 183
    {"OP_ADD", OPLEN_FIXED, 1, 0, ""},                                 // 184
    {"OP_SUB", OPLEN_FIXED, 1, 0, ""},                                 // 185
    {"OP_MUL", OPLEN_FIXED, 1, 0, ""},                                 // 186
    {"OP_DIV", OPLEN_FIXED, 1, 0, ""},                                 // 187
    {"OP_FUNCTION", OPLEN_FIXED, 2, 0, "w"},                           // 188
    {"OP_OPERAND", OPLEN_FIXED, 1, 0, ""},                             // 189
    {"OP_CLOSE", OPLEN_FIXED, 1, 0, ""},                               // 190
    {"OP_TRUNCATE", OPLEN_FIXED, 1, 0, ""},                            // 191
    {"OP_SAVELIST", OPLEN_FIXED, 1, 0, ""},                            // 192
    {"OP_RESTORELIST", OPLEN_FIXED, 1, 0, ""},                         // 193
    {"OP_SETW1", OPLEN_FIXED, 1, 0, ""},                               // 194
    {"OP_SETW2", OPLEN_FIXED, 1, 0, ""},                               // 195
    {"OP_TESTEQ64", OPLEN_FIXED, 5, 0, "q"},                           // 196
    {"OP_TESTGT64", OPLEN_FIXED, 5, 0, "q"},                           // 197
    {"OP_TESTLT64", OPLEN_FIXED, 5, 0, "q"},                           // 198
    {"OP_CURRENT", OPLEN_FIXED, 3, 0, "ww"},                           // 199
};

// Information on an opcode, or null when the word is not an instruction code.
inline const ClOpInfo* ClOpcodeInfo(int32_t opcode) {
    // The range tests come first, so the table is never indexed with a bad number. The lower bound
    // matters because code words are signed: a word such as 0xFFFF arrives here as -1. The rule
    // test then drops the numbers that have a placeholder row.
    if (opcode < 0 || opcode >= CL_OPCODE_COUNT || kClOpTable[opcode].rule == OPLEN_NONE) return nullptr;
    // Points into the constant table, so it stays valid for the whole run and must not be freed.
    return &kClOpTable[opcode];
}

// Length in words of the instruction that starts at code[0], opcode word included, when
// `available` words are at hand from there. 0 when the word is not an instruction code, a count
// operand is negative, or the instruction does not fit in the words available.
inline int32_t ClInstructionLength(const int16_t* code, int32_t available) {
    // Makes the read of code[0] valid, and lets a walk that has reached the exact end of the code
    // get 0 instead of reading past it. A negative count of words is caught as well.
    if (available < 1) return 0;
    const ClOpInfo* info = ClOpcodeInfo(code[0]);
    // Covers operand words met by mistake after a walk has lost its place, as far as they fall
    // outside the instruction codes. An operand whose value happens to be a valid opcode cannot be
    // told from one.
    if (info == nullptr) return 0;
    int32_t len = 0;
    if (info->rule == OPLEN_FIXED) {
        // No operand is read for these, so the length is known even when the operands are cut off.
        // The comparison at the end turns that case into 0.
        len = info->words;
    } else {
        // The index of the count within the instruction, with the opcode at 0. OP_UPDATEHELD has
        // it at 2, and the other variable instructions have it right behind the opcode.
        const int32_t countWord = info->rule == OPLEN_THREE_PLUS_M ? 2 : 1;
        // The count word itself must be at hand before it is read. An OP_UPDATEHELD with two words
        // left has indices 0 and 1 only, so 2 <= 2 gives 0 here without touching code[2].
        if (available <= countWord) return 0;
        // At most 32767, as it comes from a signed 16-bit word. The largest sum below is then 2 +
        // 3 * 32767 = 98303, which is why the arithmetic is done in 32 bits and cannot overflow.
        const int32_t n = code[countWord];
        // The minimum test after the switch does not replace this one: with a count of -1, the
        // rules that add 3 would give a length of 2 and pass it.
        if (n < 0) return 0;
        switch (info->rule) {
        case OPLEN_N_PLUS_1:
            len = n + 1;
            break;
        case OPLEN_N_PLUS_2:
            len = n + 2;
            break;
        case OPLEN_THREE_PLUS_W:
        case OPLEN_THREE_PLUS_M:
            // Both rules share the sum because the choice of count word was already made above.
            // For OP_LOADTEXT with 5 in its first operand, the result is 8.
            len = 3 + n;
            break;
        case OPLEN_TWO_PLUS_3N:
            len = 2 + 3 * n;
            break;
        // A rule added to ClOpLength without a case here ends as "no valid length", so its
        // instructions are refused until the sum is written.
        default:
            return 0;
        }
        // The opcode and its count take two words, so a shorter result is malformed. This catches
        // n = 0 under OPLEN_N_PLUS_1, whose count should include itself; the other rules give at
        // least 2 once n is not negative.
        if (len < 2) return 0;
    }
    // An exact fit is accepted, so the last instruction may end on the last word. With ten words
    // left, OP_READ needs 11 and gives 0. Callers must stop on 0, since adding it to the position
    // would examine the same word forever.
    return len <= available ? len : 0;
}
