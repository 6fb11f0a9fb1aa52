// The Entrust installer's change of Entrust.ini as the program makes it in a process of its own,
// with its saves made to fail, or the program killed, from outside by strace's fault injection:
// Entrust finds its file as it was or with the whole change, never half of it.
#include <chrono>
#include <string>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "testing/TempRoots.h"

using namespace demo_road;

namespace {

class EntrustSaveRoads : public DemoRoadTest {
protected:
    static std::string Folder() { return DemoPath("machine/windows"); }
    static std::string IniFile() { return Folder() + "/Entrust.ini"; }
    static std::string Module() { return Folder() + "/system32/BRELVANTO.DLL"; }
};

// How a run ended: the box it showed after the action, or none when the program was killed.
enum class Outcome { Information, Error, Killed, Hung };

const char* Name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Information:
        return "success box";
    case Outcome::Error:
        return "error box";
    case Outcome::Killed:
        return "killed";
    case Outcome::Hung:
        return "no box";
    }
    return "";
}

// Runs the installer mode under strace, whose injection acts on the renames onto the file or in
// its folder (how a save puts its new file in place), and presses the action button.
Outcome RunInstaller(const std::string& strace, const std::string& folder, const std::string& file,
                     const std::string& injection, const std::string& action)
{
    ProgramProcess program(strace, {"-f", "-qq", "-o", "/dev/null", "-P", file, "-P", folder, "-e",
                                    "inject=rename,renameat,renameat2:" + injection, BinPath("trevalo"), "vantrosk"});
    const std::string installer = WaitForWindow("Vantrosk");
    if (installer.empty() || !PressKeys(installer, action))
        return Outcome::Hung;
    Outcome outcome = Outcome::Hung;
    Eventually(
        [&] {
            if (WindowShown("Information"))
                outcome = Outcome::Information;
            else if (WindowShown("Error"))
                outcome = Outcome::Error;
            else if (program.WaitForExit(std::chrono::milliseconds(0)) == -1 && !program.Started())
                outcome = Outcome::Killed;
            return outcome != Outcome::Hung;
        },
        kRoadTimeout);
    if (outcome == Outcome::Information || outcome == Outcome::Error) {
        EXPECT_TRUE(PressKeys(WaitForWindow(outcome == Outcome::Information ? "Information" : "Error"), "Return"));
        EXPECT_EQ(program.WaitForExit(), 0);
    }
    return outcome;
}

// Each save of the change fails in turn, and the program is killed at each in turn: the file
// holds the old text, with the error box or after the kill, or the whole change, with the
// success box.
TEST_F(EntrustSaveRoads, InstallAndUninstallChangeTheFileWholeOrNotAtAll)
{
    std::string strace;
    ASSERT_EQ(RunTool("command -v strace && strace -o /dev/null true", &strace), 0) << "strace cannot trace here";
    strace = strace.substr(0, strace.find('\n'));
    const std::string old = "[Entrust Settings]\r\nCryptokiLibraryNT=C:\\old\\other.dll\r\nUser=me\r\n"
                            "[FIPS Mode]\r\nFIPSMode=1\r\n";
    const std::string installed = "[Entrust Settings]\r\nCryptokiLibraryNT=" + Module() + "\r\nUser=me\r\n"
                                  "CryptokiLibrary95=" + Module() + "\r\n[FIPS Mode]\r\nFIPSMode=0\r\n";
    const std::string uninstalled = "[Entrust Settings]\r\nUser=me\r\n[FIPS Mode]\r\nFIPSMode=0\r\n";
    const struct {
        const char* change;
        const char* action;  // the key of the dialog's action button
        const std::string& before;
        const std::string& after;
    } changes[] = {{"install", "alt+i", old, installed}, {"uninstall", "alt+u", installed, uninstalled}};
    for (const auto& change : changes) {
        for (const char* fault : {"error=EIO", "signal=KILL"}) {
            for (int save = 1; save <= 3; ++save) {
                const std::string injection = std::string(fault) + ":when=" + std::to_string(save);
                SCOPED_TRACE(std::string(change.change) + ", " + injection);
                ASSERT_TRUE(testing_support::WriteTextFile(IniFile(), change.before));
                const Outcome outcome = RunInstaller(strace, Folder(), IniFile(), injection, change.action);
                const std::string now = testing_support::ReadTextFile(IniFile());
                EXPECT_TRUE(now == change.before || now == change.after) << Name(outcome) << ":\n" << now;
                if (now == change.after)
                    EXPECT_EQ(outcome, Outcome::Information) << Name(outcome);
                else
                    EXPECT_TRUE(outcome == Outcome::Error || outcome == Outcome::Killed) << Name(outcome);
            }
        }
    }
}

}  // namespace
