// The instruction table: lengths agree with operand shapes, and a stepper that knows only the
// lengths visits every opcode word of a stream once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cl/run/cl_opcodes.h"

namespace {

int ShapeWords(const char* shape) {
    int n = 0;
    for (const char* p = shape; *p; ++p) {
        switch (*p) {
        case 'w':
        case 'x':
            n += 1;
            break;
        case 'l':
        case 'X':
            n += 2;
            break;
        case 'q':
        case 'd':
            n += 4;
            break;
        default:
            break;
        }
    }
    return n;
}

// One instance of each opcode with the smallest operand block its length rule allows.
std::vector<int16_t> EveryOpcode(std::vector<int32_t>& starts) {
    std::vector<int16_t> code;
    for (int op = 0; op < CL_OPCODE_COUNT; ++op) {
        const ClOpInfo* info = ClOpcodeInfo(op);
        if (info == nullptr) continue;
        starts.push_back(static_cast<int32_t>(code.size()));
        code.push_back(static_cast<int16_t>(op));
        int len = info->words;
        switch (info->rule) {
        case OPLEN_N_PLUS_1:
            code.push_back(3);
            len = 4;
            break; // one destination or constant
        case OPLEN_N_PLUS_2:
            code.push_back(3);
            len = 5;
            break; // id and one pair
        case OPLEN_THREE_PLUS_W:
            code.push_back(2);
            len = 5;
            break; // two words of text
        case OPLEN_THREE_PLUS_M:
            code.push_back(1);
            code.push_back(4);
            len = 7;
            break;
        case OPLEN_TWO_PLUS_3N:
            code.push_back(2);
            len = 8;
            break;
        default:
            break;
        }
        while (static_cast<int>(code.size()) < starts.back() + len)
            code.push_back(static_cast<int16_t>(op == 0 ? 0 : 200)); // operand words that are not opcodes
    }
    return code;
}

} // namespace

TEST(ClOpcodes, TableShapesAndHoles) {
    int count = 0;
    for (int op = 0; op < CL_OPCODE_COUNT; ++op) {
        const ClOpInfo* info = ClOpcodeInfo(op);
        if (op == 3 || op == 102 || op == 113 || op == 149) {
            EXPECT_EQ(info, nullptr) << op;
            continue;
        }
        ASSERT_NE(info, nullptr) << op;
        ++count;
        if (info->rule == OPLEN_FIXED)
            EXPECT_EQ(1 + ShapeWords(info->shape), info->words) << info->name;
        else
            EXPECT_NE(std::strchr(info->shape, '*'), nullptr) << info->name;
    }
    EXPECT_EQ(count, 196);
    EXPECT_EQ(ClOpcodeInfo(200), nullptr);
    EXPECT_EQ(ClOpcodeInfo(-1), nullptr);
    EXPECT_EQ(kClOpTable[OP_READ].words, 11);
    EXPECT_EQ(kClOpTable[OP_READ2].words, 11);
    EXPECT_EQ(kClOpTable[OP_TABULATE].words, 9);
    EXPECT_EQ(kClOpTable[OP_WRITE].words, 6);
}

TEST(ClOpcodes, VariableLengths) {
    struct Case {
        std::vector<int16_t> words;
        int32_t length;
    } cases[] = {
        {{OP_FORMAT, 1, 7}, 3},             // only its id
        {{OP_GOTOINDEX, 1}, 2},             // no destinations
        {{OP_GOTOINDEX, 5, 1, 0, 2, 0}, 6}, // two destinations
        {{OP_PICKK, 1}, 2},
        {{OP_VALUEOF, 5, 0, 0, 0, 0}, 6}, // one double
        {{OP_RIM, 1, 9, 1, 0}, 5},
        {{OP_UPDATEHELD, 2, 4, 1, 0, 8, 0}, 7}, // count in the second operand word
        {{OP_LOADTEXT, 1, 2, 0x4241}, 4},
        {{OP_LOADTEXT, 0, 0}, 3},
        {{OP_GOTOINDEX, -1}, 0},   // negative count
        {{OP_GOTOINDEX, 5, 1}, 0}, // runs past the words at hand
        {{OP_READ, 0, 0}, 0},
        {{200}, 0},
        {{-3}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClInstructionLength(c.words.data(), static_cast<int32_t>(c.words.size())), c.length)
            << c.words[0];
}

TEST(ClOpcodes, LengthOnlyStepperVisitsEachInstructionOnce) {
    std::vector<int32_t> starts;
    std::vector<int16_t> code = EveryOpcode(starts);
    std::vector<int32_t> visited;
    int32_t pos = 0;
    while (pos < static_cast<int32_t>(code.size())) {
        visited.push_back(pos);
        const int32_t len = ClInstructionLength(&code[pos], static_cast<int32_t>(code.size()) - pos);
        ASSERT_GT(len, 0) << "at " << pos;
        pos += len;
    }
    EXPECT_EQ(pos, static_cast<int32_t>(code.size()));
    EXPECT_EQ(visited, starts);
}
