// Test entry shared by every test program.
#include <gtest/gtest.h>

#include "support/box_host.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InstallTestHost();
    return RUN_ALL_TESTS();
}
