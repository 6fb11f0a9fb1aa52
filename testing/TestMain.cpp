/*
 * Every test program starts here: it watches for an early end, lets gtest read its flags, then
 * runs all tests isolated under fresh temporary roots.
 */
#include <gtest/gtest.h>

#include "testing/EarlyEndWatch.h"
#include "testing/TempRoots.h"
#include "testing/TestIsolation.h"

int main(int argc, char** argv)
{
    testing_support::WatchForAnEarlyEnd(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing_support::TempRoots roots;
    testing_support::IsolateEachTest(roots);
    return RUN_ALL_TESTS();
}
