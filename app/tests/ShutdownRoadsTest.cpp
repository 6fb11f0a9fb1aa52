#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "core/tests/RegistrySeed.h"
#include "platform/Paths.h"
#include "testing/SimSession.h"
#include "testing/SoftHsmModule.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

using namespace demo_road;

namespace {

// The terminate signal must end the program by itself within 2 s; the margin is for a loaded
// machine and the sanitizer build. A program that waits for input never ends at all.
constexpr std::chrono::seconds kEndLimit = testing_support::HangLimit(std::chrono::seconds(15));
// How long a program that waits for a write must keep running after the signal: longer than the
// end of one that does not wait takes.
constexpr std::chrono::seconds kHeldFor(4);
// Far longer than any road takes: the holder lets go of the store when the test says.
constexpr std::chrono::seconds kHoldLimit(300);
const std::string kWorking = "Working...";
const std::string kMain = "Varnholt";
const std::string kFirstLocked = "Token locked - Locked token";
const std::string kSecondLocked = "Token locked - Second locked token";

int Sim(const std::string& arguments, std::string* output = nullptr)
{
    return RunTool("'" + BinPath("kestrova-sim") + "' " + arguments, output);
}

// The simulated store's file of its readers: any call on a session reads it again once it changed.
std::string ReadersFile()
{
    return std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/readers";
}

// The simulated store's file of the token with that serial.
std::string TokenFile(const std::string& serial)
{
    std::string name;
    for (const unsigned char c : serial) {
        static const char digits[] = "0123456789ABCDEF";
        name += digits[c >> 4];
        name += digits[c & 0x0F];
    }
    return std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/" + name + ".token";
}

// A token whose PIN and PUK are locked, in a reader of its own (put in when inserted is set); the
// options go to its creation.
void MakeLockedToken(const std::string& serial, const std::string& label, const std::string& reader, bool inserted,
                     const std::string& options = "")
{
    ASSERT_EQ(Sim("add-reader '" + reader + "'"), 0);
    ASSERT_EQ(Sim("create " + serial + " --label '" + label + "' --puk 12345678 --pin 1234 --pin-tries 1 " +
                  "--puk-tries 1 --insert '" + reader + "' " + options),
              0);
    std::string output;
    EXPECT_NE(Pkcs11("--token-label '" + label + "' --login --pin 0000 -O", &output), 0) << output;
    EXPECT_NE(
        Pkcs11("--token-label '" + label + "' --session-rw --login --login-type so --so-pin 00000000 -O", &output), 0)
        << output;
    if (!inserted) {
        ASSERT_EQ(Sim("remove '" + reader + "'"), 0);
    }
}

// The "Token locked" notices are asked for; the first locked token is in its reader at start
// when lockedAtStart is set, the second never is.
void SetUpLockedTokens(bool lockedAtStart)
{
    app_test::SeedMachineHive("[" + PRODUCT_KEY_32 + "]\n\"ShowDialogOnTokenLocked\"=dword:00000001\n");
    MakeLockedToken("LOCK0001", "Locked token", "Kestrova Virtual Reader 4", lockedAtStart);
    MakeLockedToken("LOCK0002", "Second locked token", "Kestrova Virtual Reader 5", false);
}

// "Big token", of that many data objects of 900 bytes, in a reader of its own: the last row.
void MakeBigToken(int objects)
{
    ASSERT_EQ(Sim("add-reader 'Kestrova Virtual Reader 4'"), 0);
    ASSERT_EQ(Sim("create BIG00001 --label 'Big token' --puk 12345678 --pin 1234 --public-space 60000000 "
                  "--insert 'Kestrova Virtual Reader 4'"),
              0);
    ASSERT_EQ(Sim("add-object BIG00001 --class data --label Filler --count " + std::to_string(objects) + " --value '" +
                  std::string(900, 'v') + "'"),
              0);
}

// Some 20,000 objects: listing them keeps the token objects' busy box up a while.
void SetUpBigToken()
{
    MakeBigToken(20000);
}

void SetUpTenThousandObjects()
{
    MakeBigToken(10000);
}

// One thing the user (or the token) does to reach a state: the window with this caption is
// waited for, then the keys are pressed into it one at a time, each once the program has handled
// the one before (or the right mouse button clicked at a point of it), and the next window is
// waited for; or the simulator's command runs once. Keys that end on a mnemonic and one more key
// ("Home alt+t s") choose from the window's menu: the item's key goes in once the menu is on
// screen. A click at a point of the window comes before the keys.
struct Click {
    int x;
    int y;
    // 1 left, 3 right.
    int button;
};

struct Step {
    std::string caption;
    std::string keys;
    std::string sim = {};
    std::optional<Click> click = {};
    // The window takes the keys only once no PIN prompt and no busy box stands over it, and
    // nothing on screen tells when the last of them has come and gone: keys that do the same
    // whether given once or twice are given again until the next window shows.
    bool afterBusyBoxes = false;
};

// The keys up to the menu's mnemonic, and the item's key.
struct MenuChoice {
    std::string opening;
    std::string item;
};

std::optional<MenuChoice> MenuChoiceOf(const std::string& keys)
{
    const size_t last = keys.rfind(' ');
    if (last == std::string::npos)
        return std::nullopt;
    const size_t previous = keys.rfind(' ', last - 1);
    const size_t mnemonic = previous == std::string::npos ? 0 : previous + 1;
    if (keys.compare(mnemonic, 4, "alt+") != 0)
        return std::nullopt;
    return MenuChoice{keys.substr(0, last), keys.substr(last + 1)};
}

// The Token menu's commands and the Digital IDs menu's imports act on the selected token: they
// stay disabled until the monitor has read it.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

MenuItemState ItemStateOf(const MenuChoice& choice)
{
    const bool import = EndsWith(choice.opening, "alt+d") && (choice.item == "i" || choice.item == "m");
    return EndsWith(choice.opening, "alt+t") || import ? MenuItemState::FollowsTheToken : MenuItemState::AlwaysEnabled;
}

// Every command but Help's acts on the tokens (the Digital IDs dialog lists theirs, a row's
// commands act on its token): it waits until the window has read them all.
bool ActsOnTokens(const Step& step)
{
    return step.keys.rfind("alt+h", 0) != 0;
}

struct OpenState {
    const char* name;
    void (*setUp)();
    std::vector<Step> steps;
    // The innermost window open when the signal comes; the last step waits for it.
    std::string open;
};

std::ostream& operator<<(std::ostream& out, const OpenState& state)
{
    return out << state.name;
}

// The step's input into its window, as it stands: a menu's item once the menu is up.
bool GiveInput(const Step& step, const std::string& window)
{
    if (const std::optional<MenuChoice> choice = MenuChoiceOf(step.keys))
        return ChooseFromMenu([&] { return PressKeys(window, choice->opening); }, choice->item, ItemStateOf(*choice));
    if (step.click && !(Handled(window) && ClickInWindow(window, step.click->x, step.click->y, step.click->button)))
        return false;
    return step.keys.empty() || PressKeys(window, step.keys);
}

// The step's input, given again whenever it came while a box stood over its window.
bool GiveInputOnceFree(const Step& step, const std::string& window, const std::string& next)
{
    return Eventually(
        [&] {
            if (WindowShown("Enter PIN") || WindowShown(kWorking))
                return false;
            return GiveInput(step, window) && !WaitForWindow(next, std::chrono::seconds(2)).empty();
        },
        kRoadTimeout);
}

bool TakeStep(const Step& step, const std::string& next)
{
    const std::string window = WaitForWindow(step.caption);
    if (window.empty())
        return false;
    if (!step.sim.empty())
        return Sim(step.sim) == 0 && !WaitForWindow(next).empty();
    if (step.caption == kMain && ActsOnTokens(step) && !WaitForTokenRows(window))
        return false;
    if (step.afterBusyBoxes)
        return GiveInputOnceFree(step, window, next);
    if (!GiveInput(step, window))
        return false;
    if (next != step.caption)
        return !WaitForWindow(next).empty();
    // A box that follows one of the same caption: the answered one goes first.
    return Eventually([&] { return VisibleWindows().count(window) == 0 && WindowShown(next); }, kRoadTimeout);
}

// The steps one after the other, the last one waiting for the window with that caption.
void TakeSteps(const std::vector<Step>& steps, const std::string& last)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::string& next = i + 1 < steps.size() ? steps[i + 1].caption : last;
        ASSERT_TRUE(TakeStep(step, next)) << step.caption << ": " << step.keys << step.sim << "; shown:" << VisibleCaptions();
    }
}

// The program as a session's end or a kill from the command line ends it (SIGTERM).
class ShutdownRoads : public DemoRoadTest {};

// A token whose PIN and PUK are locked, inserted while the program runs, brings up the "Token
// locked" notice from the token change itself; the terminate signal ends that notice and the
// program.
TEST_F(ShutdownRoads, TerminateWhileATokenLockedNoticeIsOpenEndsTheProgram)
{
    SetUpLockedTokens(false);
    ProgramProcess program({});
    ASSERT_FALSE(WaitForWindow(kMain).empty());
    ASSERT_EQ(Sim("insert LOCK0001 'Kestrova Virtual Reader 4'"), 0);
    ASSERT_FALSE(WaitForWindow(kFirstLocked).empty());
    EXPECT_EQ(program.Terminate(), 0);
}

// A locked token taken out and put back twenty times while its notice is open: it stays one
// notice. The second token's notice, which comes after all those changes, tells that they have
// been handled.
TEST_F(ShutdownRoads, ALockedTokenHasOneNoticeAtATime)
{
    SetUpLockedTokens(true);
    ProgramProcess program({});
    ASSERT_FALSE(WaitForWindow(kFirstLocked).empty());
    testing_support::SimSession sim(BinPath("kestrova-sim"));
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(sim.Run("remove 'Kestrova Virtual Reader 4'"), 0);
        ASSERT_EQ(sim.Run("insert LOCK0001 'Kestrova Virtual Reader 4'"), 0);
    }
    ASSERT_EQ(Sim("insert LOCK0002 'Kestrova Virtual Reader 5'"), 0);
    ASSERT_FALSE(WaitForWindow(kSecondLocked).empty());
    EXPECT_EQ(WindowCount(kFirstLocked), 1u);
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// The monitor reads a token of 10,000 objects at start: meanwhile the window answers (the
// About box opens), and the terminate signal ends the program without waiting for the read.
TEST_F(ShutdownRoads, AStartOnABigTokenAnswersAndEnds)
{
    MakeBigToken(10000);
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "alt+h a"}, "About"));
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

class ShutdownFromOpenState : public ShutdownRoads, public testing::WithParamInterface<OpenState> {};

// Whatever is open, boxes inside boxes and choosers included, the signal ends the program with
// 0 and without any input: the boxes end from the innermost out, the window closes in order.
TEST_P(ShutdownFromOpenState, TerminateEndsTheProgramWithoutInput)
{
    const OpenState& state = GetParam();
    if (state.setUp)
        state.setUp();
    ProgramProcess program({});
    ASSERT_NO_FATAL_FAILURE(TakeSteps(state.steps, state.open));
    // The last step has seen the open window; a busy box may not stay for a second look.
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

const std::string kDigitalIds = "Digital IDs";
const std::string kImportDigitalId = "Import Digital ID";
const std::string kTokenObjects = "PKCS #11 Objects (Demo token)";
const std::string kBigTokenObjects = "PKCS #11 Objects (Big token)";
const std::string kInitialise = "Initialise Token";
const std::string kEnrol = "Enrol Biometric(s)";
const std::string kLockedReinserted =
    "remove 'Kestrova Virtual Reader 4' && '" + BinPath("kestrova-sim") + "' insert LOCK0001 'Kestrova Virtual Reader 4'";

void LockedAtStart()
{
    SetUpLockedTokens(true);
}

void LockedLater()
{
    SetUpLockedTokens(false);
}

INSTANTIATE_TEST_SUITE_P(
    States, ShutdownFromOpenState,
    testing::Values(
        // One command dialog.
        OpenState{"About", nullptr, {{kMain, "alt+h a"}}, "About"},
        OpenState{"Versions", nullptr, {{kMain, "alt+h v"}}, "Version Information"},
        OpenState{"DigitalIds", nullptr, {{kMain, "alt+d s"}}, kDigitalIds},
        OpenState{"ImportDigitalId", nullptr, {{kMain, "Home alt+d i"}}, kImportDigitalId},
        OpenState{"TokenInformation", nullptr, {{kMain, "Home alt+t s"}}, "Token Information (Demo token)"},
        OpenState{"TokenObjects", nullptr, {{kMain, "Home Return"}}, kTokenObjects},
        OpenState{"ManageTasks", nullptr, {{kMain, "alt+a m"}}, "Manage Tasks"},
        OpenState{"EnrolBiometrics", nullptr, {{kMain, "Home Down Down alt+t e"}}, kEnrol},
        OpenState{"UnknownJavaCard", nullptr, {{kMain, "End alt+t q"}}, "Unknown Java Card"},
        OpenState{"FirefoxInstaller", nullptr, {{kMain, "alt+i f"}}, "Brisquet"},
        OpenState{"EntrustInstaller", nullptr, {{kMain, "alt+i e"}}, "Vantrosk"},
        // A dialog with a box of its own.
        OpenState{"DigitalIdsDeleteQuestion", nullptr, {{kMain, "alt+d s"}, {kDigitalIds, "End alt+d"}}, "Question"},
        OpenState{"DigitalIdsDeletePin",
                  nullptr,
                  {{kMain, "alt+d s"}, {kDigitalIds, "End alt+d"}, {"Question", "alt+y"}},
                  "Enter PIN"},
        OpenState{"DigitalIdsTransferQuestion", nullptr, {{kMain, "alt+d s"}, {kDigitalIds, "Home alt+t"}}, "Question"},
        OpenState{"DigitalIdsTransferTokenChooser",
                  nullptr,
                  {{kMain, "alt+d s"}, {kDigitalIds, "Home alt+t"}, {"Question", "Return"}, {"Question", "Return"}},
                  "Select a Token"},
        OpenState{"TokenObjectsEnterPin", nullptr, {{kMain, "Home Return"}, {kTokenObjects, "alt+p"}}, "Enter PIN"},
        OpenState{"TokenObjectsEditLabel", nullptr, {{kMain, "Home Return"}, {kTokenObjects, "Down alt+e"}}, "Edit Label"},
        OpenState{"VersionsSaveChooser",
                  nullptr,
                  {{kMain, "alt+h v"}, {"Version Information", "alt+s"}},
                  "Save Version Information"},
        OpenState{"ImportDigitalIdFileChooser",
                  nullptr,
                  {{kMain, "Home alt+d i"}, {kImportDigitalId, "Tab space"}},
                  "Select a Digital ID File"},
        // The rows' pop-up menu (the toolkit names it after the program), over the first row.
        OpenState{"TokenPopupMenu", nullptr, {{kMain, "", "", Click{60, 60, 3}}}, "trevalo"},
        OpenState{"ManageTasksAddTaskWizard", nullptr, {{kMain, "alt+a m"}, {"Manage Tasks", "alt+a"}},
                  "Add New Task"},
        // A worker waits for the box the dispatcher shows for it, and the box has its own.
        OpenState{"InitialiseToken", nullptr, {{kMain, "Home Down Return"}}, kInitialise},
        OpenState{"InitialiseTokenCaChooser",
                  nullptr,
                  {{kMain, "Home Down Return"}, {kInitialise, "shift+Tab shift+Tab space"}},
                  "Select a directory containing CA certificates (*.cer, *.der, *.pem, *.crt)"},
        // The enrolment that initialising the biometric token starts (its command reads "Wipe
        // Token..." for this token), with the box of a failed enrolment over it; the
        // initialising worker waits for the enrolment meanwhile. The form's keys go from the
        // profile past the label to the current PUK, then the default profile's PIN twice.
        OpenState{"InitialiseEnrolmentError",
                  nullptr,
                  {{kMain, "Home Down Down alt+t w"},
                   {"Wipe Token", "Tab Tab 1 2 3 4 5 6 7 8 Tab 1 2 3 4 Tab 1 2 3 4 Return"},
                   {kEnrol, "", "fail DEMO0003 C_InitPIN 0x30"},
                   {kEnrol, "alt+e"}},
                  "Error"},
        // A worker's file chooser with no dialog under it.
        OpenState{"ImportCertificateChooser", nullptr, {{kMain, "Home alt+d m"}}, "Import Certificate"},
        // Notices that token changes bring, one inside the other.
        OpenState{"TwoNestedNotices",
                  LockedLater,
                  {{kMain, "", "insert LOCK0001 'Kestrova Virtual Reader 4'"},
                   {kFirstLocked, "", "insert LOCK0002 'Kestrova Virtual Reader 5'"}},
                  kSecondLocked},
        OpenState{"NoticeOfAReinsertedToken",
                  LockedAtStart,
                  {{kFirstLocked, "", kLockedReinserted}, {kFirstLocked, "", "insert LOCK0002 'Kestrova Virtual Reader 5'"}},
                  kSecondLocked},
        // The dialog lists 10,000 objects and answers the user meanwhile: the PIN prompt of
        // "Show Private Objects" is open over the list.
        OpenState{"TokenObjectsListedOnABigToken",
                  SetUpTenThousandObjects,
                  {{kMain, "End Return"}, {kBigTokenObjects, "alt+p"}},
                  "Enter PIN"}),
    [](const testing::TestParamInfo<OpenState>& info) { return std::string(info.param.name); });

// The token objects dialog's first search runs under a busy box that disables the main window
// while it still holds the keyboard focus; once the dialog is closed, the window takes keys
// again, so the same command opens it a second time.
TEST_F(ShutdownRoads, TheWindowTakesKeysAgainAfterTheTokenObjectsDialog)
{
    ProgramProcess program({});
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(TakeStep({kMain, "Home Return"}, kTokenObjects)) << round << "; shown:" << VisibleCaptions();
        ASSERT_TRUE(PressKeys(WaitForWindow(kTokenObjects), "Escape"));
        ASSERT_TRUE(Eventually([] { return !WindowShown(kTokenObjects); }, kRoadTimeout)) << round;
    }
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

struct CloseSignal {
    const char* name;
    int number;
    // To the program's process group, as the terminal sends Ctrl+C to its job.
    bool toGroup = false;
    // Not a signal: the window manager's close of the main window (its close box, Alt+F4), which
    // asks for the same end.
    bool mainWindowClose = false;
};

// The window manager's close of the main window, in the place of a signal.
const CloseSignal kMainWindowClose{"MainWindowClose", 0, false, true};

// Sends the signal and waits for the program's end: its exit code, -1 when it has not ended within
// the limit.
int SendSignal(ProgramProcess& program, const CloseSignal& signal, std::chrono::milliseconds limit)
{
    if (signal.mainWindowClose)
        return AskToClose(WaitForWindow(kMain)) ? program.WaitForExit(limit) : -2;
    return signal.toGroup ? program.SignalGroup(signal.number, limit) : program.Signal(signal.number, limit);
}

std::ostream& operator<<(std::ostream& out, const CloseSignal& signal)
{
    return out << signal.name;
}

class ShutdownDuringInitialisation : public ShutdownRoads, public testing::WithParamInterface<CloseSignal> {};

// Another process holds the store when the input that confirms a write goes in: the write waits
// for it under its busy box, and the signal comes meanwhile. The program goes on running, the box
// up, as long as the store is held, and ends with 0 once the write has run. Nothing read waits
// for the store, which has not changed since the program read it: the wait is the write's (and
// not a read's before it, which the signal would rightly cut short).
void SignalWhileAWriteWaits(ProgramProcess& program, const std::function<bool()>& confirm, const CloseSignal& signal)
{
    testing_support::StoreLockHolder holder(kHoldLimit);
    ASSERT_TRUE(holder.Held());
    ASSERT_TRUE(confirm());
    ASSERT_TRUE(Eventually([&] { return program.WaitsForAFileLock() && WindowShown(kWorking); }, kRoadTimeout))
        << VisibleCaptions();
    EXPECT_EQ(SendSignal(program, signal, kHeldFor), -1) << "the program ended with the write still waiting";
    EXPECT_TRUE(WindowShown(kWorking)) << VisibleCaptions();
    EXPECT_TRUE(holder.Release());
    EXPECT_EQ(program.WaitForExit(kEndLimit), 0);
}

// A session's end, Ctrl+C in the terminal and that terminal closed all come while the blank
// token is being initialised: the program lets the initialisation finish and ends with 0, and
// the token is whole, its user PIN set.
TEST_P(ShutdownDuringInitialisation, LeavesAWholeToken)
{
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "Home Down Return"}, kInitialise));
    // From the profile to the label, then the PUK and the PIN, each twice.
    const std::string form = WaitForWindow(kInitialise);
    ASSERT_TRUE(PressKeys(form, "Tab R o a d Tab 8 7 6 5 4 3 2 1 Tab 8 7 6 5 4 3 2 1 Tab 4 3 2 1 Tab 4 3 2 1"));
    ASSERT_NO_FATAL_FAILURE(SignalWhileAWriteWaits(program, [&] { return PressKeys(form, "Return"); }, GetParam()));
    std::string output;
    EXPECT_EQ(Pkcs11("--token-label Road --login --pin 4321 --list-objects", &output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownDuringInitialisation,
                         testing::Values(CloseSignal{"Terminate", SIGTERM}, CloseSignal{"Interrupt", SIGINT},
                                         CloseSignal{"HangUp", SIGHUP}, kMainWindowClose),
                         [](const testing::TestParamInfo<CloseSignal>& info) { return std::string(info.param.name); });

size_t BiometricsNotEnrolled()
{
    const std::string objects = SimObjects("DEMO0003");
    size_t count = 0;
    for (size_t at = objects.find("not initialised"); at != std::string::npos; at = objects.find("not initialised", at + 1))
        ++count;
    return count;
}

// The signal comes while the enrolment the user confirmed waits for the store another process
// holds: the enrolment runs to its end once the store is let go, and only then does the program end.
TEST_F(ShutdownRoads, AnEnrolmentUnderWayRunsToItsEnd)
{
    const size_t before = BiometricsNotEnrolled();
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "Home Down Down alt+t e"}, kEnrol)) << VisibleCaptions();
    const std::string window = WaitForWindow(kEnrol);
    // The dialog opens with its keys in the PUK field.
    ASSERT_TRUE(PressKeys(window, "1 2 3 4 5 6 7 8"));
    ASSERT_NO_FATAL_FAILURE(
        SignalWhileAWriteWaits(program, [&] { return PressKeys(window, "alt+e"); }, CloseSignal{"Terminate", SIGTERM}));
    EXPECT_LT(BiometricsNotEnrolled(), before) << SimObjects("DEMO0003");
}

// A write the user confirms: the steps to the window that takes the confirming input, the keys
// typed into it first, then that input, which another process's hold on the store makes wait.
struct ConfirmedWrite {
    const char* name;
    void (*setUp)();
    std::vector<Step> steps;
    // Fills in the window the last step brings, before the store is held: what is typed may depend
    // on the token (its challenge).
    bool (*fill)(const std::string& window);
    Step confirm;
    CloseSignal signal;
    // The token written, and a look at it with tools outside the program, given its store file from
    // before the write.
    std::string serial;
    void (*check)(const std::string& before);
};

std::ostream& operator<<(std::ostream& out, const ConfirmedWrite& write)
{
    return out << write.name;
}

class ShutdownDuringAConfirmedWrite : public ShutdownRoads, public testing::WithParamInterface<ConfirmedWrite> {};

// The signal comes while the write waits for the store: the program lets it run to its end once
// the store is let go, and ends with 0; the token shows the whole write, done once.
TEST_P(ShutdownDuringAConfirmedWrite, RunsItToItsEnd)
{
    const ConfirmedWrite& write = GetParam();
    if (write.setUp) {
        ASSERT_NO_FATAL_FAILURE(write.setUp());
    }
    ProgramProcess program({});
    ASSERT_NO_FATAL_FAILURE(TakeSteps(write.steps, write.confirm.caption));
    const std::string window = WaitForWindow(write.confirm.caption);
    ASSERT_FALSE(window.empty()) << VisibleCaptions();
    // Counting the rows asks the simulator, which would wait for the store.
    if (write.confirm.caption == kMain) {
        ASSERT_TRUE(WaitForTokenRows(window));
    }
    if (write.fill) {
        ASSERT_TRUE(write.fill(window)) << VisibleCaptions();
    }
    const std::string before = testing_support::ReadTextFile(TokenFile(write.serial));
    ASSERT_NO_FATAL_FAILURE(
        SignalWhileAWriteWaits(program, [&] { return GiveInput(write.confirm, window); }, write.signal));
    write.check(before);
}

void LockTheDemoTokenPin()
{
    ASSERT_TRUE(LockDemoTokenPin());
}

const char kChallenge[] = "\nchallenge=";

// The off-line credential's challenges still to come, as the token's store file lists them.
size_t ChallengesLeft(const std::string& tokenFile)
{
    size_t count = 0;
    for (size_t at = tokenFile.find(kChallenge); at != std::string::npos; at = tokenFile.find(kChallenge, at + 1))
        ++count;
    return count;
}

// The helpdesk's response to the challenge the wizard shows, the first one the token has left,
// then the new PIN twice, each field clicked first: the page gives none the focus.
bool FillOfflineUnlock(const std::string& window)
{
    const std::string token = testing_support::ReadTextFile(TokenFile("DEMO0001"));
    const size_t at = token.find(kChallenge);
    std::string response;
    if (at == std::string::npos ||
        Sim("offline-response DEMO0001 --challenge " + token.substr(at + sizeof kChallenge - 1, 16), &response) != 0)
        return false;
    std::string keys;
    for (const char c : response)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            keys += std::string(" ") + static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The response's field, then the new PIN's and its confirmation's.
    return GiveInput({"", keys, "", Click{440, 150, 1}}, window) &&
           GiveInput({"", "8 6 4 2", "", Click{235, 288, 1}}, window) &&
           GiveInput({"", "8 6 4 2", "", Click{235, 350, 1}}, window);
}

// The PIN takes the new PIN, and the response has used up one challenge.
void PinUnlockedOnce(const std::string& before)
{
    EXPECT_EQ(ChallengesLeft(testing_support::ReadTextFile(TokenFile("DEMO0001"))) + 1, ChallengesLeft(before));
    EXPECT_TRUE(DemoTokenLogsIn("8642"));
}

// To the label of "Demo data object", and the new label typed.
const std::vector<Step> kToEditLabel = {{kMain, "Home Return"},
                                        {kTokenObjects, "alt+p"},
                                        {"Enter PIN", "1 2 3 4 Return"},
                                        // The row of "Demo data object", the second, once the
                                        // private objects are listed.
                                        {kTokenObjects, "Home Down alt+e", "", std::nullopt, true}};

bool TypeRoad(const std::string& window)
{
    return PressKeys(window, "ctrl+a R o a d");
}

void LabelChanged(const std::string&)
{
    EXPECT_NE(SimObjects("DEMO0001").find("\"Road\""), std::string::npos) << SimObjects("DEMO0001");
}

// A Java Card whose PIN and PUK are locked, with a recycle left: the last row, its command "Recycle
// Token".
void MakeRecyclableToken()
{
    ASSERT_NO_FATAL_FAILURE(
        MakeLockedToken("LOCK0001", "Locked token", "Kestrova Virtual Reader 4", true, "--model 19C4040000040000"));
    ASSERT_EQ(Sim("javacard reader 'Kestrova Virtual Reader 4' --recycles 1/3"), 0);
}

// The card is blank, its applet made anew, and the recycle is counted.
void TokenRecycled(const std::string&)
{
    std::string tokens;
    EXPECT_EQ(Sim("list", &tokens), 0);
    EXPECT_NE(tokens.find("LOCK0001  \"\"  model 19C4040000040000  blank"), std::string::npos) << tokens;
    std::string answers;
    EXPECT_EQ(Sim("javacard show", &answers), 0);
    EXPECT_NE(answers.find("recycles 2/3"), std::string::npos) << answers;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ShutdownDuringAConfirmedWrite,
    testing::Values(
        ConfirmedWrite{"OfflineUnlock",
                       LockTheDemoTokenPin,
                       {{kMain, "Home alt+t u"},
                        {"Unlock PIN", "Down Return"},
                        {"Off-line PIN unlock wizard", "Return"},
                        {"Step 1: Select the unlock algorithm", "Return"},
                        {"Step 2: Report the challenge", "Return"}},
                       FillOfflineUnlock,
                       {"Step 3: Enter the response and set a new PIN", "Return"},
                       CloseSignal{"Terminate", SIGTERM},
                       "DEMO0001",
                       PinUnlockedOnce},
        ConfirmedWrite{"EditLabel", nullptr, kToEditLabel, TypeRoad, {"Edit Label", "Return"},
                       CloseSignal{"Interrupt", SIGINT, true}, "DEMO0001", LabelChanged},
        // The token objects dialog holds the input (it is modal): the toolkit would drop the close.
        ConfirmedWrite{"EditLabelOnAMainWindowClose", nullptr, kToEditLabel, TypeRoad, {"Edit Label", "Return"},
                       kMainWindowClose, "DEMO0001", LabelChanged},
        // The command itself confirms, once the token's notice has been answered.
        ConfirmedWrite{"RecycleToken",
                       MakeRecyclableToken,
                       {{"Token locked - Locked token", "Return"}},
                       nullptr,
                       {kMain, "End alt+t r"},
                       CloseSignal{"HangUp", SIGHUP},
                       "LOCK0001",
                       TokenRecycled}),
    [](const testing::TestParamInfo<ConfirmedWrite>& info) { return std::string(info.param.name); });

// The token objects dialog, still being made, lists a big token under its busy box when the
// terminate signal comes. Another process holds the store until the box is up: the listing is
// quick, and the signal must not find it already ended.
TEST_F(ShutdownRoads, TerminateWhileABigTokenIsListedEndsTheProgram)
{
    SetUpBigToken();
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(WaitForTokenRows(window));
    testing_support::StoreLockHolder holder(std::chrono::seconds(300));
    ASSERT_TRUE(holder.Held());
    const std::string token = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/4249473030303031.token";
    ASSERT_EQ(utimensat(AT_FDCWD, token.c_str(), nullptr, 0), 0);
    // Not a step: counting the rows asks the simulator, which waits for the store too.
    ASSERT_TRUE(PressKeys(window, "End Return"));
    ASSERT_FALSE(WaitForWindow("Working...").empty()) << VisibleCaptions();
    EXPECT_TRUE(holder.Release());
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// A token whose user PIN is locked and whose PUK is not, in a reader of its own: the last row.
void MakePinLockedToken()
{
    ASSERT_EQ(Sim("add-reader 'Kestrova Virtual Reader 4'"), 0);
    ASSERT_EQ(Sim("create LOCK0003 --label 'PIN locked' --puk 12345678 --pin 1234 --pin-tries 1 "
                  "--insert 'Kestrova Virtual Reader 4'"),
              0);
    std::string output;
    EXPECT_NE(Pkcs11("--token-label 'PIN locked' --login --pin 0000 -O", &output), 0) << output;
}

// The token objects dialog lists a big token, the store free, when another process takes it again
// and changes the readers' file, so that the search's next call into the module waits: the
// terminate signal ends the program all the same, without waiting for the store.
TEST_F(ShutdownRoads, TerminateWhileABigListingWaitsForTheStoreAgainEndsTheProgram)
{
    SetUpBigToken();
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(WaitForTokenRows(window));
    std::optional<testing_support::StoreLockHolder> holder(std::chrono::seconds(300));
    ASSERT_TRUE(holder->Held());
    ASSERT_EQ(utimensat(AT_FDCWD, TokenFile("BIG00001").c_str(), nullptr, 0), 0);
    ASSERT_TRUE(PressKeys(window, "End Return"));
    ASSERT_FALSE(WaitForWindow("Working...").empty()) << VisibleCaptions();
    EXPECT_TRUE(holder->Release());
    // The session's box and, once the session is open, the search's own over it.
    ASSERT_TRUE(Eventually([] { return WindowCount("Working...") == 2; }, kRoadTimeout)) << VisibleCaptions();
    holder.emplace(std::chrono::seconds(300));
    ASSERT_TRUE(holder->Held());
    ASSERT_EQ(utimensat(AT_FDCWD, ReadersFile().c_str(), nullptr, 0), 0);
    ASSERT_EQ(WindowCount("Working..."), 2u) << "the listing ended before the store was held again";
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
    EXPECT_TRUE(holder->Held());
}

// A command that reads the token before its first dialog (its worker, or the dialog as it is made).
struct TokenReadingCommand {
    const char* name;
    void (*setUp)();
    // The row, then the menu's key and the item's: "Home alt+t c".
    std::string keys;
    std::string serial;
    // Its first dialog's caption.
    std::string dialog;
};

std::ostream& operator<<(std::ostream& out, const TokenReadingCommand& command)
{
    return out << command.name;
}

class CommandOnAHeldStore : public ShutdownRoads, public testing::WithParamInterface<TokenReadingCommand> {
protected:
    // Then another process holds the store and the readers' file and the token's change, so that
    // the next read of the token waits, the token monitor's too (before it has put the token's
    // row aside); then the command is chosen again. True once its busy box is on screen while the
    // store is still held.
    bool ChooseWhileHeld(const std::string& window, std::optional<testing_support::StoreLockHolder>& holder)
    {
        const TokenReadingCommand& command = GetParam();
        const std::optional<MenuChoice> choice = MenuChoiceOf(command.keys);
        if (!choice || !WaitForTokenRows(window))
            return false;
        // Once first with the store free, and its dialog cancelled: the monitor has then read the
        // token whole (its PINs come after its row), and the command is enabled.
        const std::string first = ChooseFromMenu([&] { return PressKeys(window, choice->opening); }, choice->item,
                                                 MenuItemState::FollowsTheToken)
                                      ? WaitForWindow(command.dialog)
                                      : std::string();
        if (first.empty() || !PressKeys(first, "Escape") ||
            !Eventually([&] { return !WindowShown(command.dialog); }, kRoadTimeout) || !Handled(window))
            return false;
        holder.emplace(std::chrono::seconds(300));
        if (!holder->Held() || utimensat(AT_FDCWD, ReadersFile().c_str(), nullptr, 0) != 0 ||
            utimensat(AT_FDCWD, TokenFile(command.serial).c_str(), nullptr, 0) != 0)
            return false;
        return ChooseUntilItsBoxShows(window) && holder->Held();
    }

    // The command chosen; true once a busy box is on screen.
    bool ChooseUntilItsBoxShows(const std::string& window)
    {
        const std::optional<MenuChoice> choice = MenuChoiceOf(GetParam().keys);
        return choice &&
               ChooseFromMenu([&] { return PressKeys(window, choice->opening); }, choice->item,
                              MenuItemState::FollowsTheToken) &&
               !WaitForWindow(kWorking).empty();
    }

    // The command's token made, the program started, and the command chosen while the store is held.
    void StartAndChooseWhileHeld()
    {
        if (GetParam().setUp) {
            ASSERT_NO_FATAL_FAILURE(GetParam().setUp());
        }
        program.emplace(std::vector<std::string>());
        window = WaitForWindow(kMain);
        ASSERT_TRUE(ChooseWhileHeld(window, holder)) << VisibleCaptions();
    }

    std::optional<ProgramProcess> program;
    std::string window;
    // Let go of before the program is ended.
    std::optional<testing_support::StoreLockHolder> holder;
};

// From the choice on, the busy box stands over the wait, and the window answers behind it; the
// command's dialog comes once the store is free.
TEST_P(CommandOnAHeldStore, ShowsItsBusyBoxAndItsDialogOnceTheStoreIsFree)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseWhileHeld());
    EXPECT_TRUE(Answers(window));
    EXPECT_FALSE(WindowShown(GetParam().dialog));
    EXPECT_TRUE(holder->Release());
    EXPECT_FALSE(WaitForWindow(GetParam().dialog).empty()) << VisibleCaptions();
    EXPECT_EQ(program->Terminate(kEndLimit), 0);
}

// The terminate signal ends the program while the command still waits for the store: nothing has
// been written yet, and the read is cut short.
TEST_P(CommandOnAHeldStore, TerminateEndsTheProgramWhileTheStoreIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseWhileHeld());
    EXPECT_EQ(program->Terminate(kEndLimit), 0);
    EXPECT_TRUE(holder->Held());
}

// The window manager's close of the main window while the command still waits for the store: a
// shut-down request, as the terminate signal is; the read is cut short.
TEST_P(CommandOnAHeldStore, AMainWindowCloseEndsTheProgramWhileTheStoreIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseWhileHeld());
    ASSERT_TRUE(AskToClose(window));
    EXPECT_EQ(program->WaitForExit(kEndLimit), 0);
    EXPECT_TRUE(holder->Held());
}

// One way of giving up a busy box's wait.
struct GivingUp {
    const char* name;
    std::function<bool(const std::string& box)> act;
};

// Cancel, Escape and the box's close.
const GivingUp kGivingUpWays[] = {
    {"Cancel", [](const std::string& box) { return PressKeysIntoBusyBox(box, "alt+c"); }},
    {"Escape", [](const std::string& box) { return PressKeysIntoBusyBox(box, "Escape"); }},
    {"CloseBox", [](const std::string& box) { return AskToClose(box); }}};

// Cancel, Escape and the box's close each give up the read's wait: the box goes, the window takes
// input again, and the program runs on; once the store is free, the command shows its dialog.
TEST_P(CommandOnAHeldStore, GivingUpItsBusyBoxReturnsToTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseWhileHeld());
    for (const GivingUp& way : kGivingUpWays) {
        if (&way != kGivingUpWays) {
            ASSERT_TRUE(ChooseUntilItsBoxShows(window)) << way.name << "; shown:" << VisibleCaptions();
        }
        ASSERT_TRUE(way.act(WaitForWindow(kWorking))) << way.name;
        EXPECT_TRUE(Eventually([] { return !WindowShown(kWorking); }, kRoadTimeout)) << way.name;
        EXPECT_TRUE(Handled(window)) << way.name;
        EXPECT_FALSE(WindowShown(GetParam().dialog)) << way.name;
    }
    EXPECT_TRUE(holder->Held());
    EXPECT_EQ(program->WaitForExit(std::chrono::milliseconds(0)), -1) << "the program ended";
    EXPECT_TRUE(holder->Release());
    ASSERT_TRUE(ChooseFromMenu([&] { return PressKeys(window, MenuChoiceOf(GetParam().keys)->opening); },
                               MenuChoiceOf(GetParam().keys)->item, MenuItemState::FollowsTheToken));
    EXPECT_FALSE(WaitForWindow(GetParam().dialog).empty()) << VisibleCaptions();
    EXPECT_EQ(program->Terminate(kEndLimit), 0);
}

// Each time the command is chosen again after its box was given up, the store still held, its
// box stands over the wait until the user gives it up again: none goes with its wait still on.
TEST_P(CommandOnAHeldStore, EveryChoiceAfterAGiveUpShowsItsBox)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseWhileHeld());
    for (int round = 0; round < 10; ++round) {
        if (round > 0) {
            ASSERT_TRUE(ChooseUntilItsBoxShows(window)) << round << "; shown:" << VisibleCaptions();
        }
        const std::string box = WaitForWindow(kWorking);
        ASSERT_TRUE(Answers(window)) << round;
        ASSERT_TRUE(WindowShown(kWorking)) << round << ": the box went with the wait still on";
        ASSERT_TRUE(PressKeysIntoBusyBox(box, "Escape")) << round;
        ASSERT_TRUE(Eventually([] { return !WindowShown(kWorking); }, kRoadTimeout)) << round;
        ASSERT_TRUE(Handled(window)) << round;
    }
    EXPECT_TRUE(holder->Held());
    EXPECT_TRUE(holder->Release());
    EXPECT_EQ(program->Terminate(kEndLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandOnAHeldStore,
    testing::Values(TokenReadingCommand{"Initialise", nullptr, "Home Down alt+t i", "DEMO0002", "Initialise Token"},
                    TokenReadingCommand{"Wipe", nullptr, "Home alt+t w", "DEMO0001", "Wipe Token"},
                    TokenReadingCommand{"ChangePuk", nullptr, "Home alt+t h", "DEMO0001", "Change PUK"},
                    TokenReadingCommand{"ChangePinTimeout", nullptr, "Home alt+t t", "DEMO0001", "Change PIN Timeout"},
                    TokenReadingCommand{"UnlockPin", MakePinLockedToken, "End alt+t u", "LOCK0003", "Unlock PIN"},
                    TokenReadingCommand{"ChangePin", nullptr, "Home alt+t c", "DEMO0001", "Change PIN"},
                    TokenReadingCommand{"ChangeSignaturePin", nullptr, "Home alt+t g", "DEMO0001",
                                        "Change Signature PIN"},
                    TokenReadingCommand{"TokenInformation", nullptr, "Home alt+t s", "DEMO0001",
                                        "Token Information (Demo token)"},
                    TokenReadingCommand{"TokenObjects", nullptr, "Home alt+t o", "DEMO0001", kTokenObjects}),
    [](const testing::TestParamInfo<TokenReadingCommand>& info) { return std::string(info.param.name); });

// Another process takes the store while the PIN prompt of "Show Private Objects" is up, and a
// wrong PIN goes in: the login waits for the store behind a box that none of the ways of giving
// up a read ends, since a login given up would still spend the try once the store is free,
// unseen. Once it is free the login fails as the user sees: the prompt comes again, and the
// token has counted the one try.
TEST_F(ShutdownRoads, ALoginWaitingForTheStoreIsNotGivenUp)
{
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(TakeStep({kMain, "Home Return"}, kTokenObjects)) << VisibleCaptions();
    ASSERT_TRUE(TakeStep({kTokenObjects, "alt+p"}, "Enter PIN")) << VisibleCaptions();
    testing_support::StoreLockHolder holder(kHoldLimit);
    ASSERT_TRUE(holder.Held());
    ASSERT_EQ(utimensat(AT_FDCWD, TokenFile("DEMO0001").c_str(), nullptr, 0), 0);
    ASSERT_TRUE(PressKeys(WaitForWindow("Enter PIN"), "0 0 0 0 Return"));
    ASSERT_TRUE(Eventually([&] { return program.WaitsForAFileLock() && WindowShown(kWorking); }, kRoadTimeout))
        << VisibleCaptions();
    const std::string box = WaitForWindow(kWorking);
    for (const GivingUp& way : kGivingUpWays) {
        ASSERT_TRUE(way.act(box)) << way.name;
        ASSERT_TRUE(Answers(window)) << way.name;
        EXPECT_EQ(VisibleWindows().count(box), 1u) << way.name << " gave up the login";
    }
    EXPECT_TRUE(holder.Release());
    ASSERT_TRUE(Eventually([] { return !WindowShown(kWorking) && WindowShown("Enter PIN"); }, kRoadTimeout))
        << "the failed login was not shown; shown:" << VisibleCaptions();
    ASSERT_TRUE(PressKeys(WaitForWindow("Enter PIN"), "Escape"));
    ASSERT_TRUE(Eventually([] { return !WindowShown("Enter PIN"); }, kRoadTimeout));
    EXPECT_NE(SimObjects("DEMO0001").find("kind 2  initialised  tries 2/3"), std::string::npos)
        << SimObjects("DEMO0001");
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// "Show Private Objects" first reads the token afresh, and the store is locked by another
// process: the read waits off the GUI thread behind the busy box, so the window answers, and the
// terminate signal ends the program without waiting for the lock, which is held far longer than
// the limit.
TEST_F(ShutdownRoads, ShowPrivateObjectsWhileAnotherProcessHoldsTheStoreAnswersAndEnds)
{
    ProgramProcess program({});
    // A box that has come and gone tells that the start-up has loaded the module, which would
    // otherwise wait for the lock itself.
    ASSERT_TRUE(TakeStep({kMain, "alt+h a"}, "About"));
    ASSERT_TRUE(PressKeys(WaitForWindow("About"), "Escape"));
    ASSERT_TRUE(Eventually([] { return !WindowShown("About"); }, kRoadTimeout));
    ASSERT_TRUE(TakeStep({kMain, "Home Return"}, kTokenObjects)) << VisibleCaptions();
    const testing_support::StoreLockHolder holder(std::chrono::seconds(300));
    ASSERT_TRUE(holder.Held());
    // The token's file changed meanwhile: the module must read the store again, under its lock.
    const std::string token = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/44454D4F30303031.token";
    ASSERT_EQ(utimensat(AT_FDCWD, token.c_str(), nullptr, 0), 0);
    ASSERT_TRUE(TakeStep({kTokenObjects, "alt+p"}, "Working...")) << VisibleCaptions();
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// Another program holds the machine hive's lock far longer than any save while a task is
// ticked: the window goes on answering, the tick is refused with a box that says why while the
// lock is still held, and the terminate signal ends the program.
TEST_F(ShutdownRoads, ATaskTickWhileAnotherProgramHoldsTheRegistryAnswersAndEnds)
{
    app_test::SeedMachineHive("[" + PRODUCT_KEY_32 + "\\Tasks\\All cards\\Road]\n\"Type\"=\"Application\"\n");
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "alt+a m"}, "Manage Tasks")) << VisibleCaptions();
    const std::string tasks = WaitForWindow("Manage Tasks");
    const testing_support::StoreLockHolder holder(platform::MachineRoot() + "/registry/HKLM.reg.lock",
                                                  std::chrono::seconds(300));
    ASSERT_TRUE(holder.Held());
    // The first row's check box.
    ASSERT_TRUE(Handled(tasks) && ClickInWindow(tasks, 27, 65, 1));
    const std::string error = WaitForWindow("Error");
    ASSERT_FALSE(error.empty()) << VisibleCaptions();
    EXPECT_TRUE(Handled(error));
    EXPECT_TRUE(holder.Held());
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// Another program holds the machine hive's lock when OK of the terminal settings is pressed: the
// save is refused with a box that says why, and the dialog stays, with the user's choice, so that
// trying again once the lock is free is one click.
TEST_F(ShutdownRoads, TerminalSettingsAreSavedAtTheNextTryAfterAnotherProgramHeldTheRegistry)
{
    const std::string settingsCaption = "Terminal Settings";
    // No selection saved yet: OK writes one, which needs the lock (a save that changes nothing
    // takes none).
    app_test::SeedMachineHive("[" + PRODUCT_KEY_32 + "]\n\"DisableReaders\"=-\n");
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "alt+o t"}, settingsCaption)) << VisibleCaptions();
    const std::string settings = WaitForWindow(settingsCaption);
    std::optional<testing_support::StoreLockHolder> holder;
    holder.emplace(platform::MachineRoot() + "/registry/HKLM.reg.lock", std::chrono::seconds(300));
    ASSERT_TRUE(holder->Held());
    ASSERT_TRUE(PressKeys(settings, "alt+o"));
    const std::string error = WaitForWindow("Error");
    ASSERT_FALSE(error.empty()) << VisibleCaptions();
    ASSERT_TRUE(PressKeys(error, "Return"));
    ASSERT_TRUE(Eventually([] { return !WindowShown("Error"); }, kRoadTimeout));
    ASSERT_TRUE(Handled(settings));
    EXPECT_TRUE(WindowShown(settingsCaption)) << "the dialog ended on the refusal";
    EXPECT_TRUE(holder->Release());
    ASSERT_TRUE(PressKeys(settings, "alt+o"));
    ASSERT_FALSE(WaitForWindow("Reader Selection Saved").empty()) << VisibleCaptions();
    const std::string hive = testing_support::ReadTextFile(platform::MachineRoot() + "/registry/HKLM.reg");
    EXPECT_NE(hive.find("\"DisableReaders\"=\"\""), std::string::npos) << hive;
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// Another program holds the user's hive far longer than any save when "Exit" is chosen: the
// program ends at once all the same, without saving the window's place.
TEST_F(ShutdownRoads, ExitWhileAnotherProgramHoldsTheUsersHiveEndsAtOnce)
{
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(mkdir((platform::UserRoot() + "/registry").c_str(), 0700) == 0 || errno == EEXIST);
    const testing_support::StoreLockHolder holder(platform::UserRoot() + "/registry/HKCU.reg.lock",
                                                  std::chrono::seconds(300));
    ASSERT_TRUE(holder.Held());
    EXPECT_TRUE(ChooseFromMenu([&] { return PressKeys(window, "alt+d"); }, "x", MenuItemState::AlwaysEnabled));
    EXPECT_EQ(program.WaitForExit(kEndLimit), 0);
    EXPECT_TRUE(holder.Held());
}

// The digital IDs dialog gathers the trust chain of the demo token's digital ID while another
// process holds the store: the window answers behind the busy box, and the request to close
// (a signal, or the window manager's close of the main window) ends the program without waiting
// for the lock, which is held far longer than the limit.
void CloseWhileTheTrustChainsAreGathered(const CloseSignal& close)
{
    ProgramProcess program({});
    ASSERT_TRUE(TakeStep({kMain, "alt+d s"}, kDigitalIds)) << VisibleCaptions();
    const std::string dialog = WaitForWindow(kDigitalIds);
    ASSERT_TRUE(Handled(dialog));
    const testing_support::StoreLockHolder holder(std::chrono::seconds(300));
    ASSERT_TRUE(holder.Held());
    // The token's file changed meanwhile: the module must read the store again, under its lock.
    const std::string token = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/44454D4F30303031.token";
    ASSERT_EQ(utimensat(AT_FDCWD, token.c_str(), nullptr, 0), 0);
    // The last row is the digital ID on the demo token, its chain not yet checked.
    ASSERT_TRUE(PressKeys(dialog, "End"));
    ASSERT_FALSE(WaitForWindow("Working...").empty()) << VisibleCaptions();
    EXPECT_TRUE(Answers(dialog));
    EXPECT_EQ(SendSignal(program, close, kEndLimit), 0);
}

TEST_F(ShutdownRoads, TerminateWhileTheTrustChainsAreGatheredEndsTheProgram)
{
    CloseWhileTheTrustChainsAreGathered(CloseSignal{"Terminate", SIGTERM});
}

// The digital IDs dialog holds the input (it is modal): the toolkit would drop the close.
TEST_F(ShutdownRoads, AMainWindowCloseWhileTheTrustChainsAreGatheredEndsTheProgram)
{
    CloseWhileTheTrustChainsAreGathered(kMainWindowClose);
}

// The token objects dialog, closed after Show Private Objects, leaves its logout to a thread of
// its own, and the program is closed at once. The holding module in front of the token module
// (core/tests/probes/HoldingModule.cpp) makes that logout slow, as a card's through PC/SC can be, and
// writes down the calls that tell how the shut-down went with it.
struct SlowLogout {
    const char* name;
    // SoftHSM2, whose slot events the monitor polls for, or the simulated module, whose slot-event
    // wait here sees no change and ends only when the module is finalised.
    bool softHsm;
    CloseSignal close;
    // How long the logout takes from its start.
    std::chrono::milliseconds takes;
};

std::ostream& operator<<(std::ostream& out, const SlowLogout& logout)
{
    return out << logout.name;
}

// Far within the shut-down's wait for the monitor, and far longer than a close takes to begin it.
constexpr std::chrono::milliseconds kReturnsWhileTheShutDownWaits(300);
// Past the shut-down's two waits of half a second.
constexpr std::chrono::milliseconds kReturnsAfterTheShutDown(1500);
// Not before the program has ended.
constexpr std::chrono::milliseconds kNeverReturns(300000);

class ShutdownAfterASlowLogout : public ShutdownRoads, public testing::WithParamInterface<SlowLogout> {
protected:
    std::string CallsLog() const { return std::string(std::getenv("HOME")) + "/module-calls"; }

    // The program's token module, behind the holding module; the token objects dialog's caption.
    std::string SetUpModule()
    {
        // No certificate-registration program: it would load the module too.
        app_test::SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                  "\"CertificateRegistration\"=-\n");
        std::string target = BinPath("libquilmora.so");
        std::string caption = kTokenObjects;
        if (GetParam().softHsm) {
            if (!testing_support::UseSoftHsmAsTokenModule("Soft Token"))
                return {};
            target = testing_support::kSoftHsmLibrary;
            caption = "PKCS #11 Objects (Soft Token)";
        } else {
            setenv("KESTROVA_HOLD_QUIET_SLOTS", "1", 1);
        }
        const std::string folders = BinPath("holding") + ":" + std::getenv("KESTROVA_LIBRARY_PATH");
        setenv("KESTROVA_LIBRARY_PATH", folders.c_str(), 1);
        setenv("KESTROVA_HOLD_TARGET", target.c_str(), 1);
        setenv("KESTROVA_HOLD_LOGOUT_MS", std::to_string(GetParam().takes.count()).c_str(), 1);
        setenv("KESTROVA_HOLD_LOG", CallsLog().c_str(), 1);
        return caption;
    }

    // Whether the module has written this line down within the road's time.
    bool Called(const std::string& line) const
    {
        return Eventually(
            [&] { return testing_support::ReadTextFile(CallsLog()).find(line + "\n") != std::string::npos; },
            kRoadTimeout);
    }
};

// The program ends with 0 and without a crash wherever in the shut-down the logout returns, or
// when it does not return before the end; once it has returned within the shut-down's wait, the
// module is finalised, which ends the monitor's wait, and never unloaded under the logout.
TEST_P(ShutdownAfterASlowLogout, TheProgramEndsWithZeroAndFinalisesTheModuleOnceTheLogoutReturned)
{
    const std::string objects = SetUpModule();
    if (objects.empty())
        GTEST_SKIP() << "SoftHSM2 is not installed";
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_FALSE(window.empty());
    // SoftHSM2 lists its token and the free slot beside it.
    ASSERT_TRUE(GetParam().softHsm ? WaitForTokenRows(window, 2) : WaitForTokenRows(window));
    ASSERT_TRUE(PressKeys(window, "Home Return"));
    ASSERT_FALSE(WaitForWindow(objects).empty()) << VisibleCaptions();
    ASSERT_TRUE(TakeStep({objects, "alt+p"}, "Enter PIN")) << VisibleCaptions();
    ASSERT_TRUE(PressKeys(WaitForWindow("Enter PIN"), "1 2 3 4 Return"));
    ASSERT_TRUE(Called("C_Login returned"));
    // The dialog closes once no box of its stands over it; its logout comes with its close.
    ASSERT_TRUE(Eventually(
        [&] {
            if (WindowShown("Enter PIN") || WindowShown(kWorking))
                return false;
            const std::string dialog = WaitForWindow(objects, std::chrono::seconds(1));
            if (dialog.empty())
                return true;
            PressKeys(dialog, "Escape");
            return false;
        },
        kRoadTimeout));
    ASSERT_TRUE(Called("C_Logout begun"));
    EXPECT_EQ(SendSignal(program, GetParam().close, kEndLimit), 0);
    const std::string calls = testing_support::ReadTextFile(CallsLog());
    EXPECT_EQ(calls.find("unloaded with a call inside"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("C_Finalize entered with a call inside"), std::string::npos) << calls;
    if (GetParam().takes == kReturnsWhileTheShutDownWaits) {
        EXPECT_NE(calls.find("C_Logout returned\nC_Finalize\n"), std::string::npos) << calls;
    }
}

const CloseSignal kTerminate{"Terminate", SIGTERM};

// What keeps a call inside the token module when the program is closed.
enum class Hold {
    // Another program holds the simulated store while it changes it: the monitor's read of the
    // change waits for it.
    StoreChangedByAnotherProgram,
    // The module holds every read of a token's information, as a card that stopped answering holds
    // each caller.
    CallHeldInTheModule,
};

struct HeldCallAtTheEnd {
    const char* name;
    bool softHsm;
    Hold hold;
    CloseSignal close;
};

std::ostream& operator<<(std::ostream& out, const HeldCallAtTheEnd& end)
{
    return out << end.name;
}

class ShutdownWithACallHeld : public ShutdownRoads, public testing::WithParamInterface<HeldCallAtTheEnd> {
protected:
    std::string CallsLog() const { return std::string(std::getenv("HOME")) + "/module-calls"; }

    // The program's token module behind the holding module, which counts every call and writes
    // down the finalisation; false when SoftHSM2 is wanted and missing.
    bool SetUpModule()
    {
        // No certificate-registration program: it would load the module too.
        app_test::SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                  "\"CertificateRegistration\"=-\n");
        std::string target = BinPath("libquilmora.so");
        if (GetParam().softHsm) {
            if (!testing_support::UseSoftHsmAsTokenModule("Soft Token"))
                return false;
            target = testing_support::kSoftHsmLibrary;
        }
        const std::string folders = BinPath("holding") + ":" + std::getenv("KESTROVA_LIBRARY_PATH");
        setenv("KESTROVA_LIBRARY_PATH", folders.c_str(), 1);
        setenv("KESTROVA_HOLD_TARGET", target.c_str(), 1);
        setenv("KESTROVA_HOLD_LOG", CallsLog().c_str(), 1);
        if (GetParam().hold == Hold::CallHeldInTheModule)
            setenv("KESTROVA_HOLD_EVERY", "C_GetTokenInfo", 1);
        return true;
    }
};

// Whatever holds a call inside the token module, the end waits for it no longer than its one short
// wait: the program ends with exit code 0 while the call is still held, and the module is never
// finalised under a call, from whichever thread the call came.
TEST_P(ShutdownWithACallHeld, EndsWithZeroAtOnceAndNeverFinalisesUnderACall)
{
    if (!SetUpModule())
        GTEST_SKIP() << "SoftHSM2 is not installed";
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_FALSE(window.empty());
    std::optional<testing_support::StoreLockHolder> holder;
    if (GetParam().hold == Hold::StoreChangedByAnotherProgram) {
        ASSERT_TRUE(WaitForTokenRows(window));
        holder.emplace(testing_support::StoreLockHolder::ChangingTheReaders(kHoldLimit));
        ASSERT_TRUE(holder->Held());
        ASSERT_TRUE(Eventually([&] { return program.WaitsForAFileLock(); }, kRoadTimeout));
    } else {
        ASSERT_TRUE(Eventually(
            [&] { return testing_support::ReadTextFile(CallsLog()).find("held C_GetTokenInfo\n") != std::string::npos; },
            kRoadTimeout));
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(SendSignal(program, GetParam().close, kEndLimit), 0);
    std::printf("The program ended %lld ms after it was asked to.\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    if (holder) {
        EXPECT_TRUE(holder->Held()) << "the end waited for the other program";
    }
    const std::string calls = testing_support::ReadTextFile(CallsLog());
    EXPECT_EQ(calls.find("C_Finalize entered with a call inside"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("unloaded with a call inside"), std::string::npos) << calls;
}

INSTANTIATE_TEST_SUITE_P(
    Holds, ShutdownWithACallHeld,
    testing::Values(
        HeldCallAtTheEnd{"StoreChangedTerminate", false, Hold::StoreChangedByAnotherProgram, kTerminate},
        HeldCallAtTheEnd{"StoreChangedWindowClose", false, Hold::StoreChangedByAnotherProgram, kMainWindowClose},
        HeldCallAtTheEnd{"SimCallHeldTerminate", false, Hold::CallHeldInTheModule, kTerminate},
        HeldCallAtTheEnd{"SimCallHeldWindowClose", false, Hold::CallHeldInTheModule, kMainWindowClose},
        HeldCallAtTheEnd{"SoftHsmCallHeldTerminate", true, Hold::CallHeldInTheModule, kTerminate},
        HeldCallAtTheEnd{"SoftHsmCallHeldWindowClose", true, Hold::CallHeldInTheModule, kMainWindowClose}),
    [](const testing::TestParamInfo<HeldCallAtTheEnd>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Logouts, ShutdownAfterASlowLogout,
    testing::Values(
        SlowLogout{"SoftHsmTerminateWhileTheShutDownWaits", true, kTerminate, kReturnsWhileTheShutDownWaits},
        SlowLogout{"SoftHsmTerminateAfterTheShutDown", true, kTerminate, kReturnsAfterTheShutDown},
        SlowLogout{"SoftHsmTerminateNeverReturns", true, kTerminate, kNeverReturns},
        SlowLogout{"SoftHsmWindowCloseWhileTheShutDownWaits", true, kMainWindowClose, kReturnsWhileTheShutDownWaits},
        SlowLogout{"SoftHsmWindowCloseAfterTheShutDown", true, kMainWindowClose, kReturnsAfterTheShutDown},
        SlowLogout{"SoftHsmWindowCloseNeverReturns", true, kMainWindowClose, kNeverReturns},
        SlowLogout{"SimTerminateWhileTheShutDownWaits", false, kTerminate, kReturnsWhileTheShutDownWaits},
        SlowLogout{"SimTerminateAfterTheShutDown", false, kTerminate, kReturnsAfterTheShutDown},
        SlowLogout{"SimTerminateNeverReturns", false, kTerminate, kNeverReturns},
        SlowLogout{"SimWindowCloseWhileTheShutDownWaits", false, kMainWindowClose, kReturnsWhileTheShutDownWaits},
        SlowLogout{"SimWindowCloseAfterTheShutDown", false, kMainWindowClose, kReturnsAfterTheShutDown},
        SlowLogout{"SimWindowCloseNeverReturns", false, kMainWindowClose, kNeverReturns}),
    [](const testing::TestParamInfo<SlowLogout>& info) { return std::string(info.param.name); });

// A wait that the user's input starts: a read or a login that another process's hold on the store
// makes wait, or a PIN pad's notice; the signal comes while its box stands over it.
struct WaitUnderABox {
    const char* name;
    void (*setUp)();
    // To the window that takes the input, the last step waiting for it.
    std::vector<Step> steps;
    std::string window;
    // The token whose store file changes once the store is held; none for a wait that needs no hold.
    std::string heldSerial;
    // The input; true once the wait is under way.
    bool (*start)(ProgramProcess& program, const std::string& window);
};

std::ostream& operator<<(std::ostream& out, const WaitUnderABox& wait)
{
    return out << wait.name;
}

class SignalDuringAWait : public ShutdownRoads, public testing::WithParamInterface<WaitUnderABox> {};

// The terminate signal cuts the wait short: the program ends with 0, without waiting for the store.
TEST_P(SignalDuringAWait, EndsTheProgram)
{
    const WaitUnderABox& wait = GetParam();
    if (wait.setUp) {
        ASSERT_NO_FATAL_FAILURE(wait.setUp());
    }
    ProgramProcess program({});
    ASSERT_NO_FATAL_FAILURE(TakeSteps(wait.steps, wait.window));
    const std::string window = WaitForWindow(wait.window);
    ASSERT_FALSE(window.empty()) << VisibleCaptions();
    std::optional<testing_support::StoreLockHolder> holder;
    if (!wait.heldSerial.empty()) {
        holder.emplace(kHoldLimit);
        ASSERT_TRUE(holder->Held());
        ASSERT_EQ(utimensat(AT_FDCWD, ReadersFile().c_str(), nullptr, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, TokenFile(wait.heldSerial).c_str(), nullptr, 0), 0);
    }
    ASSERT_TRUE(wait.start(program, window)) << VisibleCaptions();
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
    if (holder) {
        EXPECT_TRUE(holder->Held());
    }
}

// The input goes in, and the program's busy box stands over its wait for the store.
bool WaitsForTheStore(ProgramProcess& program, const std::string& window, const std::string& keys)
{
    return PressKeys(window, keys) &&
           Eventually([&] { return program.WaitsForAFileLock() && WindowShown(kWorking); }, kRoadTimeout);
}

// A token in a reader with a PIN pad, the last row, whose pad types a wrong PIN at the next login.
void MakePinPadToken()
{
    ASSERT_EQ(Sim("add-reader 'Kestrova Virtual Reader 4' --pin-pad"), 0);
    ASSERT_EQ(Sim("create PAD00001 --label 'Pad token' --puk 12345678 --pin 1234 --insert 'Kestrova Virtual Reader 4'"),
              0);
    ASSERT_EQ(Sim("pinpad 'Kestrova Virtual Reader 4' --enter 9999"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SignalDuringAWait,
    testing::Values(
        // The token's read after a successful enrolment, once its report has been answered.
        WaitUnderABox{"EnrolmentsRead",
                      nullptr,
                      {{kMain, "Home Down Down alt+t e"}, {kEnrol, "1 2 3 4 5 6 7 8 alt+e"}},
                      "Information",
                      "DEMO0003",
                      [](ProgramProcess& program, const std::string& report) {
                          return WaitsForTheStore(program, report, "Return");
                      }},
        // The token's read once the enrolment dialog has closed.
        WaitUnderABox{"EnrolmentDialogsLastRead",
                      nullptr,
                      {{kMain, "Home Down Down alt+t e"}},
                      kEnrol,
                      "DEMO0003",
                      [](ProgramProcess& program, const std::string& dialog) {
                          return WaitsForTheStore(program, dialog, "Escape");
                      }},
        // The login of Import Trust Chain, its dialog closed by the window manager meanwhile: the close
        // is kept for the command's end, which the signal comes before.
        WaitUnderABox{"ImportTrustChainsLoginWithItsDialogClosed",
                      nullptr,
                      {{kMain, "alt+d s"}, {kDigitalIds, "End alt+i", "", std::nullopt, true}},
                      "Enter PIN",
                      "DEMO0001",
                      [](ProgramProcess& program, const std::string& prompt) {
                          return WaitsForTheStore(program, prompt, "1 2 3 4 Return") &&
                                 AskToClose(WaitForWindow(kDigitalIds)) && WindowShown(kDigitalIds);
                      }},
        // The PIN pad's notice of the wrong PIN it typed, which spent a try.
        WaitUnderABox{"PinPadsWrongPinNotice",
                      MakePinPadToken,
                      {{kMain, "End Return"}},
                      "PKCS #11 Objects (Pad token)",
                      "",
                      [](ProgramProcess&, const std::string& dialog) {
                          return PressKeys(dialog, "alt+p") && Eventually(
                                                                   [] {
                                                                       return SimObjects("PAD00001").find("tries 2/3") !=
                                                                                  std::string::npos &&
                                                                              WindowShown(kWorking);
                                                                   },
                                                                   kRoadTimeout);
                      }}),
    [](const testing::TestParamInfo<WaitUnderABox>& info) { return std::string(info.param.name); });

}  // namespace
