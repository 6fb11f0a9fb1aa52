// kestrova-sim as a user runs it: clear messages for bad arguments and refused changes,
// and nothing lost on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "ModuleHarness.h"
#include "core/VendorDefs.h"
#include "platform/Registry.h"
#include "sim/token-module/SecretHelpers.h"
#include "sim/token-module/SimStore.h"
#include "testing/SimSession.h"
#include "testing/TempRoots.h"

using namespace harness;

namespace {

struct Case {
    std::string arguments;
    int exitCode;
    const char* message;
};

// Runs each case as its own call to the tool and checks two things: the exit status, and that the
// message appears somewhere in the combined output. EXPECT is used rather than ASSERT, so a
// failing case does not stop the ones after it. Both failure reports print the arguments and the
// full output.
void ExpectOutcomes(const std::vector<Case>& cases)
{
    for (const auto& test : cases) {
        std::string output;
        EXPECT_EQ(Sim(test.arguments, output), test.exitCode) << test.arguments << "\n" << output;
        EXPECT_NE(output.find(test.message), std::string::npos) << test.arguments << "\n" << output;
    }
}

}  // namespace

// Every malformed command here must end with exit 2, which keeps usage errors apart from the exit
// 1 of well-formed changes the store refuses. Only "help" exits 0, and its text must list the
// add-reader form. Several cases sit one step past a limit. "12345678901234567" is 17 bytes
// against the 16 allowed. The label is 33 bytes against 32. 268435457 is one byte over the
// 268435456 maximum. "12345678901234XY" has the right length of 16 but two non-hexadecimal digits.
TEST(ControlTool, ExplainsBadArguments)
{
    ExpectOutcomes({
        {"", 2, "Usage: kestrova-sim COMMAND"},
        {"frobnicate", 2, "unknown command \"frobnicate\""},
        {"add-reader", 2, "usage: kestrova-sim add-reader NAME"},
        {"add-reader ''", 2, "1 to 64 printable bytes"},
        {"create T --model 12AB", 2, "exactly 16 hexadecimal digits"},
        {"create T --model 12345678901234XY", 2, "exactly 16 hexadecimal digits"},
        {"create T --bogus", 2, "unknown option --bogus"},
        {"create T --puk", 2, "option --puk needs a value"},
        {"create T --blank=yes", 2, "option --blank takes no value"},
        {"create T --puk 1 --puk 2", 2, "given twice"},
        {"create 12345678901234567", 2, "1 to 16 printable bytes"},
        {"create 'A B'", 2, "without blanks"},
        {"create T --label 123456789012345678901234567890123", 2, "at most 32 bytes"},
        {"create T --blank --puk 12345678", 2, "no PINs"},
        {"create T --public-space lots", 2, "--public-space takes bytes"},
        {"create T --private-space 268435457", 2, "--private-space takes bytes, at most 268435456"},
        {"add-object T --class thing", 2, "--class is one of"},
        {"add-object T --class data", 2, "either --value or --file"},
        {"add-object T --class certificate --file /nonexistent", 2, "cannot read"},
        {"add-object T --class data --value v --count 0", 2, "--count takes a number from 1 to 100000"},
        {"add-object T --class data --value v --private --count 2", 2, "copies of a public object only"},
        {"help", 0, "add-reader NAME"},
    });
}

// The setup leaves reader R holding token T and a blank token U in no reader. The cases run in
// order against that one store. "insert U R" fails because R is occupied. "remove U" fails because
// no reader is called U and U is not inserted. A private object is refused without --pin, while
// the same public object is added. A 40000-byte value does not fit the default room that the next
// test enlarges.
TEST(ControlTool, RefusesChangesThatDoNotFitTheStore)
{
    ASSERT_EQ(Sim("add-reader R"), 0);
    ASSERT_EQ(Sim("create T --puk 12345678 --insert R"), 0);
    ASSERT_EQ(Sim("create U --blank"), 0);
    ExpectOutcomes({
        {"add-reader R", 1, "a reader named \"R\" exists already"},
        {"create T --puk 12345678", 1, "a token with serial \"T\" exists already"},
        {"create V --puk 123", 1, "the PUK must have 4 to 15 bytes"},
        {"create V --puk 12345678 --pin 12", 1, "the PIN must have 4 to 15 bytes"},
        {"create V --transport --puk 12345678", 1, "--transport needs --pin"},
        {"create V --puk 12345678 --profile Nowhere", 1, "no token profile named \"Nowhere\""},
        {"create V --puk 12345678 --policy-set p1Threshold=300", 1, "bad policy setting"},
        {"create V --puk 12345678 --pin-tries 0", 1, "bad number for --pin-tries"},
        {"insert U R", 1, "reader \"R\" holds token T"},
        {"insert U Nowhere", 1, "no reader \"Nowhere\""},
        {"insert W R", 1, "no token with serial \"W\""},
        {"insert T R", 1, "token T is in \"R\" already"},
        {"remove U", 1, "no reader and no inserted token \"U\""},
        {"delete W", 1, "no token with serial \"W\""},
        {"add-object T --class data --value v --private", 1, "needs the token's user PIN (--pin)"},
        {"add-object T --class data --value v", 0, "added"},
        {"add-object T --class data --value " + std::string(40000, 'x'), 1, "not enough room"},
    });
}

// A default token holds some 650 objects of a kilobyte: a token for many needs more room.
TEST(ControlTool, GivesANewTokenTheRoomAskedFor)
{
    // The first value takes 40000 of the 100000 public bytes. The second would bring the values to
    // 40000 + 70000 = 110000, past the limit, so it is refused while the first stays.
    ASSERT_EQ(Sim("create T --puk 12345678 --public-space 100000 --private-space 10"), 0);
    ExpectOutcomes({
        {"add-object T --class data --value " + std::string(40000, 'x'), 0, "added"},
        {"add-object T --class data --value " + std::string(70000, 'x'), 1, "not enough room"},
    });
    // Reads the token straight from the store's folder, so the test checks what was saved and not
    // only what the tool printed. The 10-byte private space must also come back exactly as given.
    sim::SimToken token;
    ASSERT_EQ(sim::CSimStore(sim::CSimStore::DefaultFolder()).LoadToken("T", token), sim::StoreStatus::Ok);
    EXPECT_EQ(token.publicSpace, 100000u);
    EXPECT_EQ(token.privateSpace, 10u);
}

// Copies of one object fill a token at once; copies that do not all fit leave it as it was.
TEST(ControlTool, AddsCopiesOfAnObjectAllOrNone)
{
    // 50 copies of a 900-byte value make 45000 bytes and fit in 100000. 500 more would need
    // 450000. The count staying at exactly 50 afterwards shows that none of the 500 were kept, not
    // even the ones that would have fit.
    ASSERT_EQ(Sim("create T --puk 12345678 --public-space 100000"), 0);
    ExpectOutcomes({
        {"add-object T --class data --value " + std::string(900, 'x') + " --count 50", 0, "50 objects added"},
        {"add-object T --class data --value " + std::string(900, 'x') + " --count 500", 1, "not enough room"},
    });
    sim::SimToken token;
    ASSERT_EQ(sim::CSimStore(sim::CSimStore::DefaultFolder()).LoadToken("T", token), sim::StoreStatus::Ok);
    EXPECT_EQ(token.objects.size(), 50u);
}

// Readers are listed by slot number in the order they were added, with the token they hold and a
// [pin pad] mark. Tokens are listed by serial, quoted label, model, state and slot. A token
// created without --model or --label shows sixteen zeros and an empty label.
TEST(ControlTool, ListsReadersAndTokens)
{
    ASSERT_EQ(Sim("add-reader 'Reader A' --pin-pad"), 0);
    ASSERT_EQ(Sim("add-reader 'Reader B'"), 0);
    ASSERT_EQ(Sim("create T1 --label First --puk 12345678 --insert 'Reader A'"), 0);
    ASSERT_EQ(Sim("create T2 --blank"), 0);
    std::string output;
    ASSERT_EQ(Sim("list", output), 0);
    for (const char* line : {"slot 0  \"Reader A\"  token T1 [pin pad]", "slot 1  \"Reader B\"  empty",
                             "T1  \"First\"  model 0000000000000000  initialised  in slot 0",
                             "T2  \"\"  model 0000000000000000  blank  not inserted"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    // remove-reader takes the slot number. T1 stays in the store and now shows as not inserted.
    ASSERT_EQ(Sim("remove-reader 0"), 0);
    ASSERT_EQ(Sim("list", output), 0);
    EXPECT_NE(output.find("T1  \"First\"  model 0000000000000000  initialised  not inserted"), std::string::npos)
        << output;
    ASSERT_EQ(Sim("clear"), 0);
    ASSERT_EQ(Sim("list", output), 0);
    // After clear, the whole output is compared exactly, so both headings must still be printed
    // with "none" under each.
    EXPECT_EQ(output, "Readers:\n  none\nTokens:\n  none\n");
}

TEST(ControlTool, ReadsPinsFromStandardInput)
{
    // Giving "-" as the value makes the tool read the secret from standard input, one line for
    // each "-" option, in the order given. The first line becomes the PUK and the second the user
    // PIN.
    ASSERT_EQ(testing_support::RunCommand("printf '12345678\\n2468\\n' | " + kBin +
                                          "/kestrova-sim create T --puk - --pin - > /dev/null"),
              0);
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    sim::SimToken token;
    ASSERT_EQ(store.LoadToken("T", token), sim::StoreStatus::Ok);
    // Only verifiers are stored, so the check matches the known secrets against them instead of
    // comparing text.
    EXPECT_TRUE(sim::MatchesVerifier(token.FindPin(KV_PIN_KIND_PUK)->verifier, sim::SecretBytes("12345678")));
    EXPECT_TRUE(sim::MatchesVerifier(token.FindPin(KV_PIN_KIND_USER)->verifier, sim::SecretBytes("2468")));
}

TEST(ControlTool, LeavesADamagedReadersFileAlone)
{
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    // "zero" where a slot number belongs makes the readers file unparseable.
    const std::string damaged = "[reader]\nslot=zero\n";
    ASSERT_TRUE(testing_support::WriteTextFile(store.ReadersPath(), damaged));
    // A command that would write the file and one that only reads it both stop with exit 1.
    ExpectOutcomes({{"add-reader R", 1, "is damaged"}, {"list", 1, "is damaged"}});
    // The file must still hold exactly the damaged text, so the tool did not rewrite or replace
    // it.
    EXPECT_EQ(testing_support::ReadTextFile(store.ReadersPath()), damaged);
}

TEST(ControlTool, CreatesTokensFromRegistryProfilesAndPolicies)
{
    std::string error;
    // Registers a profile under key A whose Name is "Long PINs" with a minimum PIN length of 8,
    // and a policy named Mixed with P2NbClass 2.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Profiles\\A]\n"
                                           "\"ModelID\"=\"JC44\"\n\"Name\"=\"Long PINs\"\n\"MinPinLen\"=dword:00000008\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Policies\\Mixed]\n"
                                           "\"P2NbClass\"=dword:00000002\n",
                                           &error),
              0u)
        << error;
    // --profile 'long pins' is matched against the profile's Name and not its key, and the case
    // differs from the stored Name. A 4-byte PIN is then below the profile's minimum of 8. The
    // failed first create leaves no token A behind, so the second create of A succeeds with an
    // 8-byte PIN.
    ExpectOutcomes({
        {"create A --puk 12345678 --pin 1234 --profile 'long pins'", 1, "the PIN must have 8 to 15 bytes"},
        {"create A --puk 12345678 --pin 12345678 --profile 'long pins' --policy Mixed", 0, ""},
        {"create B --puk 12345678 --policy Unknown", 1, "no PIN policy named \"Unknown\""},
    });
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    sim::SimToken token;
    ASSERT_EQ(store.LoadToken("A", token), sim::StoreStatus::Ok);
    // The saved token records the profile's display Name. Its user PIN carries the profile's
    // minimum length and the imported policy. The enabled mask is expected to read 0xFF, a value
    // the imported text does not set.
    EXPECT_EQ(token.profileName, "Long PINs");
    const sim::SimPin* user = token.FindPin(KV_PIN_KIND_USER);
    ASSERT_TRUE(user && user->hasPolicy);
    EXPECT_EQ(user->minLen, 8u);
    EXPECT_EQ(user->policy.p2NbClass, 2);
    EXPECT_EQ(user->policy.enabled, 0xFF);
}

// One process runs many commands: each line is a command of its own, its words split as a shell
// splits them, and a line that fails (or cannot be read) ends only itself.
TEST(ControlTool, ABatchRunsEachLineAsACommandOfItsOwn)
{
    // One process stays running, and each Run sends it a single line, so a bad line must not end
    // the session or leave a partial change behind.
    testing_support::SimSession sim(kBin + "/kestrova-sim");
    std::string output;
    EXPECT_EQ(sim.Run("add-reader 'Reader \"one\"'"), 0);
    // The single quotes on the line above keep the inner double quotes, and the backslash escapes
    // on this line rebuild the same name, Reader "one". The label's doubled backslash inside
    // double quotes becomes a single backslash: it's\ours.
    EXPECT_EQ(sim.Run("create T --label \"it's\\\\ours\" --pin 1234 --puk 12345678 --insert Reader\\ \\\"one\\\""), 0);
    EXPECT_EQ(sim.Run("frobnicate", &output), 2);
    // An unclosed quote and a trailing backslash cannot be split into words. "batch" inside a
    // batch and an empty line are refused as usage errors. Each of these ends with exit 2.
    EXPECT_EQ(sim.Run("add-reader 'Reader two", &output), 2);
    EXPECT_EQ(sim.Run("add-reader Reader\\", &output), 2);
    EXPECT_EQ(sim.Run("batch", &output), 2);
    EXPECT_EQ(sim.Run("", &output), 2);
    ASSERT_EQ(sim.Run("list", &output), 0);
    EXPECT_NE(output.find("slot 0  \"Reader \"one\"\"  token T"), std::string::npos) << output;
    EXPECT_NE(output.find("\"it's\\ours\""), std::string::npos) << output;
    // Neither "two" nor a trailing backslash may appear anywhere, which shows that the refused
    // lines added no reader.
    EXPECT_EQ(output.find("two"), std::string::npos) << output;
    EXPECT_EQ(output.find("Reader\\"), std::string::npos) << output;
}

// A change whose file calls fail half way ends as it left the store: exit 0 only when the
// token has left the reader, and no copy of the old file stays once the store is opened again.
// The calls are made to fail from outside, by strace's fault injection.
TEST(ControlTool, SaysSuccessOnlyForAChangeThatWasWritten)
{
    // Checks first that strace can trace at all here. Otherwise every injected case below would
    // fail for a reason unrelated to the tool.
    ASSERT_EQ(testing_support::RunCommand("strace -o /dev/null true"), 0) << "strace cannot trace here";
    // Each entry names what the store's writer runs into and gives the strace options that produce
    // it. when=1 fails only the first unlink, and when=2 fails only the second renameat2. The last
    // entry fails every call of the rename family.
    const struct {
        const char* name;
        const char* faults;
    } cases[] = {
        {"the old file can be neither removed nor swapped back",
         "-e inject=unlink:error=EIO:when=1 -e inject=renameat2:error=EIO:when=2"},
        {"the old file cannot be removed", "-e inject=unlink:error=EIO:when=1"},
        {"the names can be neither swapped nor renamed", "-e inject=renameat2,rename,renameat:error=EIO"},
    };
    const std::string folder = sim::CSimStore::DefaultFolder();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case starts from a fresh store with T inserted in R0, so the cases do not depend on
        // each other.
        ASSERT_EQ(Sim("clear"), 0);
        ASSERT_EQ(Sim("add-reader R0"), 0);
        ASSERT_EQ(Sim("create T --puk 12345678 --insert R0"), 0);
        // The exit status of "remove R0" run under the injected faults.
        const int removed = testing_support::RunCommand("strace -f -qq -o /dev/null " + std::string(item.faults) +
                                                        " " + kBin + "/kestrova-sim remove R0 >/dev/null 2>&1");
        std::string output;
        ASSERT_EQ(Sim("list", output), 0);
        // The remove counts as done exactly when slot 0 no longer shows T. The exit status must
        // agree with that in both directions.
        const bool stillIn = output.find("slot 0  \"R0\"  token T") != std::string::npos;
        EXPECT_EQ(removed == 0, !stillIn) << "exit " << removed << "\n" << output;
        // The list run above has opened the store again. Any file whose name contains "readers."
        // is a copy left by the interrupted write.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find("readers."), std::string::npos) << entry.path();
    }
}

namespace {

// The path with each object set's random name (16 hexadecimal digits before a dash) as "SET".
std::string WithoutObjectSets(std::string path)
{
    // Looks only at the last path component. With no '/', rfind gives npos, and adding 1 wraps to
    // 0, so the whole path is checked. The size test makes sure index set + 16 exists before it is
    // read. For example, "x/0123456789abcdef-rest" becomes "x/SET-rest", while a name with 15 hex
    // digits before the dash is left as it is.
    const size_t set = path.rfind('/') + 1;
    if (path.size() > set + 16 && path[set + 16] == '-' &&
        std::all_of(path.begin() + static_cast<std::ptrdiff_t>(set), path.begin() + static_cast<std::ptrdiff_t>(set + 16),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        path.replace(set, 16, "SET");
    return path;
}

// The store as its users see it: what `list` shows, and the names of every file and folder in
// the store's folder, the random names of object sets masked. `list` opens the store, which
// removes what a failed or killed writer left under a temporary name.
std::string StoreState(const std::string& folder)
{
    // list runs first on purpose: opening the store clears leftover temporary files, so they do
    // not appear among the names.
    std::string state;
    EXPECT_EQ(Sim("list", state), 0) << state;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(WithoutObjectSets(std::filesystem::relative(entry.path(), folder).string()));
    // Sorting removes any dependence on directory iteration order, so two states compare equal
    // when list prints the same and the same names exist. File contents are not compared.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        state += "\n" + name;
    return state;
}

// The calls of the command that act on the store's files, each as its name and its count among
// the calls of that name (as strace's fault injection counts them).
std::vector<std::pair<std::string, int>> StoreCalls(const std::string& command, const std::string& folder)
{
    // The trace file is a sibling of the folder and not inside it.
    const std::string trace = folder + ".trace";
    // -y makes strace print the path behind each file descriptor. That is how calls on
    // already-open files are tied to the store, and -f follows child processes.
    const int exit = testing_support::RunCommand("strace -f -qq -y -o " + trace +
                                                 " -e trace=openat,write,pwrite64,mkdir,rmdir,rename,renameat,renameat2,"
                                                 "unlink,unlinkat " + kBin + "/kestrova-sim " + command + " >/dev/null 2>&1");
    EXPECT_EQ(exit, 0) << command;
    std::istringstream lines(testing_support::ReadTextFile(trace));
    std::remove(trace.c_str());
    std::map<std::string, int> counts;
    std::vector<std::pair<std::string, int>> calls;
    // Each line holds a process id, a space, then the call name up to '('. If no space is found,
    // find returns npos and adding 1 gives 0, so the line is skipped.
    for (std::string line; std::getline(lines, line);) {
        const size_t name = line.find(' ') + 1;
        const size_t open = line.find('(', name);
        if (name == 0 || open == std::string::npos)
            continue;
        const std::string call = line.substr(name, open - name);
        // Every call of a name is counted, including ones outside the store, because the
        // injection's when= counts among all calls of that name. For example, the third openat
        // that is the first to touch the store is recorded as ("openat", 3).
        const int count = ++counts[call];
        if (line.find(folder + "/") != std::string::npos)
            calls.emplace_back(call, count);
    }
    return calls;
}

// The error a call of that name fails with, as on a full disk or a failing one.
std::string FaultOf(const std::string& call)
{
    // Write-family calls, openat and mkdir fail with ENOSPC. Every other call, such as rename,
    // unlink or rmdir, fails with EIO.
    return call.find("write") != std::string::npos || call == "openat" || call == "mkdir" ? "ENOSPC" : "EIO";
}

}  // namespace

// Each call that acts on the store's files fails in turn, one at a time: the command either
// makes its whole change and exits 0, or leaves the store as it was, as `list` and the store's
// files show, and exits 1.
TEST(ControlTool, AFailedWriteLeavesTheStoreAsItWas)
{
    ASSERT_EQ(testing_support::RunCommand("strace -o /dev/null true"), 0) << "strace cannot trace here";
    const std::string folder = sim::CSimStore::DefaultFolder();
    // The snapshot lives beside the folder, so copying it back is not affected by what a faulted
    // command leaves inside.
    const std::string base = folder + ".before";
    ASSERT_EQ(Sim("clear"), 0);
    ASSERT_EQ(Sim("add-reader R0"), 0);
    ASSERT_EQ(Sim("add-reader R1"), 0);
    ASSERT_EQ(Sim("create T --puk 12345678 --pin 1234 --insert R0"), 0);
    ASSERT_EQ(Sim("add-object T --class data --value x --count 3"), 0);
    ASSERT_EQ(Sim("create U --puk 12345678"), 0);
    std::filesystem::remove_all(base);
    std::filesystem::copy(folder, base, std::filesystem::copy_options::recursive);
    // Replaces the store with the snapshot, so every run starts from the same files.
    const auto restore = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::copy(base, folder, std::filesystem::copy_options::recursive);
    };
    const char* const commands[] = {
        "delete T",
        "delete U",
        "clear",
        "create V --puk 12345678 --insert R1",
        "create V --puk 12345678 --pin 1234 --insert R1 --offline-key 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
        "add-object T --class data --value y",
        "remove R0",
    };
    for (const std::string command : commands) {
        // The store is restored again after measuring "before", because the list inside StoreState
        // may tidy the folder.
        restore();
        const std::string before = StoreState(folder);
        restore();
        const std::vector<std::pair<std::string, int>> calls = StoreCalls(command, folder);
        const std::string after = StoreState(folder);
        // If a command changed nothing, "before" and "after" would be equal and every fault case
        // would pass without checking anything.
        ASSERT_NE(after, before) << command;
        // At least five store calls are required so the faults cover more than a single step of
        // each change.
        EXPECT_GE(calls.size(), 5u) << command;
        for (const auto& [call, count] : calls) {
            // For example, ("renameat2", 2) gives "renameat2:error=EIO:when=2", which fails only
            // that one call.
            const std::string fault = call + ":error=" + FaultOf(call) + ":when=" + std::to_string(count);
            SCOPED_TRACE(command + ", " + fault);
            restore();
            const int exit = testing_support::RunCommand("strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" +
                                                         fault + " " + kBin + "/kestrova-sim " + command +
                                                         " >/dev/null 2>&1");
            const std::string state = StoreState(folder);
            // Whatever a fault does, the store must end either fully changed with exit 0 or
            // untouched with a non-zero exit.
            if (exit == 0)
                EXPECT_EQ(state, after);
            else
                EXPECT_EQ(state, before) << "exit " << exit;
        }
    }
    std::filesystem::remove_all(base);
}

// A token whose files cannot be removed is not reported deleted: the command fails, and the
// token stays listed with every one of its files (a private object's among them) until a
// delete that can remove them.
TEST(ControlTool, ADeleteThatCannotRemoveTheTokensFilesFailsAndKeepsTheToken)
{
    ASSERT_EQ(testing_support::RunCommand("strace -o /dev/null true"), 0) << "strace cannot trace here";
    const std::string folder = sim::CSimStore::DefaultFolder();
    ASSERT_EQ(Sim("clear"), 0);
    ASSERT_EQ(Sim("add-reader R0"), 0);
    ASSERT_EQ(Sim("create T --puk 12345678 --pin 1234 --insert R0"), 0);
    ASSERT_EQ(Sim("add-object T --class data --value secret --private --pin 1234"), 0);
    ASSERT_EQ(Sim("add-object T --class data --value x"), 0);
    const std::string before = StoreState(folder);
    // Every unlink, unlinkat and rmdir fails, so not one of the token's files can be removed.
    const int exit = testing_support::RunCommand("strace -f -qq -o /dev/null -e trace=unlink,unlinkat,rmdir -e "
                                                 "inject=unlink,unlinkat,rmdir:error=EIO " +
                                                 kBin + "/kestrova-sim delete T >/dev/null 2>&1");
    EXPECT_NE(exit, 0);
    // The folder's names, including the private object's files, and the list output must all match
    // the state from before the delete.
    EXPECT_EQ(StoreState(folder), before);
    std::string listed;
    ASSERT_EQ(Sim("list", listed), 0);
    EXPECT_NE(listed.find("token T"), std::string::npos) << listed;

    // A delete with no faults must then remove the token. No path containing ".objects" may
    // remain.
    ASSERT_EQ(Sim("delete T"), 0);
    ASSERT_EQ(Sim("list", listed), 0);
    EXPECT_EQ(listed.find("token T"), std::string::npos) << listed;
    EXPECT_EQ(StoreState(folder).find(".objects"), std::string::npos);
}
