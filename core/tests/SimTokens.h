#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tests/RegistrySeed.h"
#include "testing/TempRoots.h"

// Runs kestrova-sim on the test's own machine root (the environment carries it); returns
// its exit code. Arguments are a shell command line of the test's own making.
inline int RunSim(const std::string& arguments)
{
    return testing_support::RunCommand(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim " + arguments + " >/dev/null");
}

// The simulated token's file, whose text a test may change to reach a state no command
// makes (an old PIN change date, a used-up retry counter).
inline std::string SimTokenFile(const std::string& hexSerial)
{
    return std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/" + hexSerial + ".token";
}

// Replaces every occurrence of from; false when there is none.
inline bool EditSimToken(const std::string& hexSerial, const std::string& from, const std::string& to)
{
    std::string text = testing_support::ReadTextFile(SimTokenFile(hexSerial));
    bool found = false;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    return found && testing_support::WriteTextFile(SimTokenFile(hexSerial), text);
}

// Sets key=value in the [pin] section of that PIN kind; false when there is none.
inline bool EditSimPin(const std::string& hexSerial, unsigned long kind, const std::string& key,
                       const std::string& value)
{
    std::string text = testing_support::ReadTextFile(SimTokenFile(hexSerial));
    const size_t section = text.find("[pin]\nkind=" + std::to_string(kind) + "\n");
    if (section == std::string::npos)
        return false;
    const size_t end = text.find("\n[", section + 1);
    const size_t line = text.find("\n" + key + "=", section);
    if (line == std::string::npos || (end != std::string::npos && line > end))
        return false;
    const size_t lineEnd = text.find('\n', line + 1);
    text.replace(line + 1, lineEnd - line - 1, key + "=" + value);
    return testing_support::WriteTextFile(SimTokenFile(hexSerial), text);
}

// Adds sections to the token file, before its closing "[end]" section (a file without it is
// taken for one cut short).
inline bool AppendToSimToken(const std::string& hexSerial, const std::string& text)
{
    std::string file = testing_support::ReadTextFile(SimTokenFile(hexSerial));
    const size_t end = file.rfind("[end]\n");
    if (end == std::string::npos)
        return false;
    file.insert(end, text);
    return testing_support::WriteTextFile(SimTokenFile(hexSerial), file);
}

// Tests on the simulated module: empty hives, and one reader "Reader A" (slot 0) with no
// token in it.
class SimReaderTest : public registry_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_EQ(RunSim("clear"), 0);
        ASSERT_EQ(RunSim("add-reader 'Reader A'"), 0);
    }

    static void SetValidityPeriod(int days)
    {
        char value[9];
        std::snprintf(value, sizeof value, "%08x", days);
        Seed(RegistryFile("[" + PRODUCT_KEY_32 + "]\n\"PinValidityDayPeriod\"=dword:" + value + "\n"));
    }
};
