// A test program whose tests end in each of the ways a test program's run can end; a test of the
// test programs' main runs it with a filter of one of them.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, Passes) {}

TEST(Probe, Fails)
{
    FAIL() << "as asked";
}

// As the code under test does when it takes the process's end for the program's.
TEST(Probe, EndsTheProcessWithZero)
{
    std::_Exit(0);
}

TEST(Probe, Aborts)
{
    std::abort();
}
