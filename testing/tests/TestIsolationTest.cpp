#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/TempRoots.h"

namespace {

// The toolkit keeps the list of recently used files for the whole process and writes it into the
// home's data folder without making that folder: every test, the second after the first's tidy-up
// too, finds the folder there, as a desktop's home has it.
class HomeDataFolder : public ::testing::TestWithParam<int> {};

TEST_P(HomeDataFolder, IsThereInEveryTest)
{
    const std::filesystem::path data = std::filesystem::path(std::getenv("HOME")) / ".local" / "share";
    ASSERT_TRUE(std::filesystem::is_directory(data));
    EXPECT_TRUE(testing_support::WriteTextFile((data / "recently-used.xbel").string(), "<xbel/>"));
}

INSTANTIATE_TEST_SUITE_P(OneAfterTheOther, HomeDataFolder, ::testing::Values(1, 2));

}  // namespace
