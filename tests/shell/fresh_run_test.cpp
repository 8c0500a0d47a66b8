// Every case of this program starts with the once-a-run state of a program just started, whichever
// cases ran before it.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/project.h"

namespace {

struct FreshRun : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        memset(projectWindow.bAdvice, 0, sizeof projectWindow.bAdvice);
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRun);
    return true;
}();

} // namespace
