/*
 * Checks that GetOsVersion reports the same release and machine as uname, a major version of at
 * least 5, and a name that is not empty and holds no double quote.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/SystemInfo.h"

TEST(SystemInfo, ReportsTheRunningSystem)
{
    platform::OsVersion version;
    ASSERT_TRUE(platform::GetOsVersion(version));
    utsname system {};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(version.release, system.release);
    EXPECT_EQ(version.architecture, system.machine);
    EXPECT_GE(version.major, 5u) << "version-dependent features expect a modern system";
    EXPECT_FALSE(version.name.empty());
    EXPECT_EQ(version.name.find('"'), std::string::npos) << version.name;
}
