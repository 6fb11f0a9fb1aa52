#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Paths.h"

TEST(Paths, RootsFollowTheEnvironment)
{
    const std::string machine = std::getenv("KESTROVA_MACHINE_ROOT");
    EXPECT_EQ(platform::MachineRoot(), machine);
    EXPECT_EQ(platform::UserRoot(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrova");

    const std::string runtime = platform::RuntimeRoot();
    struct stat info {};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Paths, ProgramDirectoryHoldsTheTestProgram)
{
    EXPECT_EQ(platform::ProgramDirectory(), KESTROVA_BIN_DIR);
}

TEST(Paths, RuntimeRootRefusesAFolderOthersCanEnter)
{
    const std::string runtime = platform::RuntimeRoot();
    ASSERT_FALSE(runtime.empty());
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    EXPECT_TRUE(platform::RuntimeRoot().empty());
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    EXPECT_EQ(platform::RuntimeRoot(), runtime);
}
