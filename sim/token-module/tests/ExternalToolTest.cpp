// OpenSC's pkcs11-tool, an independent check of the module's binary interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "ModuleHarness.h"

using namespace harness;

namespace {

std::string RunTool(const std::string& arguments)
{
    // The module path goes to the tool, and stderr is merged into the captured text. If popen
    // fails, the loop and pclose are skipped, so the result is an empty string.
    FILE* pipe = popen(("pkcs11-tool --module " + kSimModule + " " + arguments + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return output;
}

}  // namespace

TEST(Pkcs11Tool, ListsSlotsAndObjects)
{
    ASSERT_EQ(Sim("add-reader 'Reader A'"), 0);
    ASSERT_EQ(Sim("add-reader 'Reader B'"), 0);
    ASSERT_EQ(Sim("create SER1 --label 'Tool token' --model 19C4040000040000 --puk 12345678 --pin 1234 "
                  "--insert 'Reader B'"),
              0);
    ASSERT_EQ(Sim("add-object SER1 --class data --value public --label 'open note'"), 0);
    ASSERT_EQ(Sim("add-object SER1 --class data --value secret --label 'closed note' --private --pin 1234"), 0);

    // Every expected string is looked for in the slot listing: both reader names, the token's
    // label, serial and model, and the user-PIN flag.
    const std::string slots = RunTool("-L");
    for (const char* expected : {"Reader A", "Reader B", "Tool token", "SER1", "19C4040000040000", "PIN initialized"})
        EXPECT_NE(slots.find(expected), std::string::npos) << expected << "\n" << slots;

    // Slot 1 is Reader B, the second reader added. Without a login only the public object is
    // listed; after logging in with the user PIN the private one appears as well.
    const std::string objects = RunTool("-O --slot 1");
    EXPECT_NE(objects.find("open note"), std::string::npos) << objects;
    EXPECT_EQ(objects.find("closed note"), std::string::npos) << objects;
    const std::string all = RunTool("-O --slot 1 --login --pin 1234");
    EXPECT_NE(all.find("closed note"), std::string::npos) << all;
}
