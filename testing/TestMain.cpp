#include <gtest/gtest.h>

#include "testing/TempRoots.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::TempRoots roots;
    return RUN_ALL_TESTS();
}
