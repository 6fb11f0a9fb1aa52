#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/CertContext.h"
#include "platform/CertStore.h"
#include "platform/Paths.h"
#include "testing/RegistryFixture.h"
#include "testing/OtherAccounts.h"
#include "testing/TempRoots.h"
#include "testing/WriteLimit.h"

using namespace platform;
using namespace registry_test;

namespace {

// The names in a folder, its own entries left out.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// A child that sends one byte on ready once it has got as far as it must, then waits for a byte
// on go (or for its death), and ends with body's result.
struct Child {
    pid_t pid = -1;
    int ready = -1;
    int go = -1;
};

Child Start(const std::function<int(int ready, int go)>& body)
{
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        _exit(body(ready[1], go[0]));
    }
    close(ready[1]);
    close(go[0]);
    return {pid, ready[0], go[1]};
}

bool Signal(int descriptor)
{
    const char byte = 1;
    return write(descriptor, &byte, 1) == 1;
}

bool Await(int descriptor)
{
    char byte = 0;
    return read(descriptor, &byte, 1) == 1;
}

// How the child ended: its exit status, or 1000 plus the signal that killed it.
int Ended(const Child& child)
{
    int status = 0;
    close(child.ready);
    close(child.go);
    if (waitpid(child.pid, &status, 0) != child.pid)
        return -1;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Writes half of a new file and stays there until it is told to go on, then commits it.
int HalfWritten(const std::string& path, const std::string& text, int ready, int go)
{
    AtomicFile file;
    if (!file.Open(path, kPrivateFileMode) || !file.Write(text.data(), text.size() / 2) || !Signal(ready) ||
        !Await(go))
        return 1;
    return file.Write(text.data() + text.size() / 2, text.size() - text.size() / 2) && file.Commit() ? 0 : 2;
}

// Writes past a file-size limit with the signal such a write raises left at its default: the
// process dies as a save stopped by the limit does.
int StoppedByFileSizeLimit(const std::function<bool()>& save)
{
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    return save() ? 0 : 3;
}

class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest() : m_folder(std::string(std::getenv("HOME")) + "/atomic")
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    ~AtomicFileTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    static bool Save(const std::string& path, const std::string& text)
    {
        AtomicFile file;
        return file.Open(path, kPrivateFileMode) && file.Write(text.data(), text.size()) && file.Commit();
    }

    std::string m_folder;
};

}  // namespace

// Temporary copies of writers that were killed are removed by the next save of the same file;
// that of a writer still at work stays, and its save still succeeds.
TEST_F(AtomicFileTest, NextSaveRemovesTheTemporariesOfDeadWritersOnly)
{
    const std::string target = Path("HKLM.reg");
    const std::string big(64 * 1024, 'k');
    ASSERT_TRUE(Save(target, "before"));

    // Each writer starts while the others still live, since its start would clean up after them.
    Child running = Start([&](int ready, int go) { return HalfWritten(target, "the running writer's", ready, go); });
    ASSERT_TRUE(Await(running.ready));
    Child killed = Start([&](int ready, int go) { return HalfWritten(target, big, ready, go); });
    ASSERT_TRUE(Await(killed.ready));
    Child limited = Start([&](int, int) { return StoppedByFileSizeLimit([&] { return Save(target, big); }); });
    EXPECT_EQ(Ended(limited), 1000 + SIGXFSZ);
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(Ended(killed), 1000 + SIGKILL);
    ASSERT_EQ(Names(m_folder).size(), 4u) << "each writer leaves a temporary file";

    ASSERT_TRUE(Save(target, "after"));
    EXPECT_EQ(testing_support::ReadTextFile(target), "after");
    EXPECT_EQ(Names(m_folder).size(), 2u) << "only the running writer's temporary stays";

    ASSERT_TRUE(Signal(running.go));
    EXPECT_EQ(Ended(running), 0);
    EXPECT_EQ(testing_support::ReadTextFile(target), "the running writer's");
    EXPECT_EQ(Names(m_folder), std::set<std::string>{"HKLM.reg"});
}

// Only temporaries the writer made are taken, told by more than their names: files of people
// beside it are kept, also those named as a temporary is (a person's copy, or a dead writer's
// temporary that a person copied or renamed), and so are temporaries of other files.
TEST_F(AtomicFileTest, CleanUpKeepsFilesItDidNotMake)
{
    const std::string target = Path("HKCU.reg");
    std::set<std::string> kept = {"HKCU.reg.backup",     "HKCU.reg.lock",       "HKCU.reg.tmp-",
                                  "HKCU.reg.tmp-abc",    "HKCU.reg.tmp-abcdefg", "HKLM.reg.tmp-Ab12Cd",
                                  "HKCU.reg.tmp-ab.def", "HKCU.reg.tmp-backup",  "HKCU.reg.tmp-before",
                                  "HKCU.reg.tmp-copy01", "HKCU.reg.tmp-123456",  "HKCU.reg.tmp-0"};
    for (const std::string& name : kept)
        ASSERT_TRUE(testing_support::WriteTextFile(Path(name), "mine"));
    ASSERT_EQ(symlink("HKCU.reg.backup", Path("HKCU.reg.tmp-Link01").c_str()), 0);
    // A dead writer's temporary that a person renamed, and a copy of it he put in its place.
    Child killed = Start([&](int ready, int go) { return HalfWritten(target, "the killed writer's", ready, go); });
    ASSERT_TRUE(Await(killed.ready));
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(Ended(killed), 1000 + SIGKILL);
    std::set<std::string> left = Names(m_folder);
    for (const std::string& name : kept)
        left.erase(name);
    left.erase("HKCU.reg.tmp-Link01");
    ASSERT_EQ(left.size(), 1u);
    const std::string temporary = *left.begin();
    ASSERT_EQ(testing_support::RunCommand("cp " + Path(temporary) + " " + Path("copy")), 0);
    ASSERT_EQ(rename(Path(temporary).c_str(), Path("HKCU.reg.tmp-renamed").c_str()), 0);
    ASSERT_EQ(rename(Path("copy").c_str(), Path(temporary).c_str()), 0);
    kept.insert({temporary, "HKCU.reg.tmp-renamed"});

    ASSERT_TRUE(Save(target, "saved"));
    std::set<std::string> expected = kept;
    expected.insert({"HKCU.reg", "HKCU.reg.tmp-Link01"});
    EXPECT_EQ(Names(m_folder), expected);
    for (const std::string& name : kept)
        EXPECT_NE(testing_support::ReadTextFile(Path(name)), "") << name;
}

// Every way a save can fail leaves nothing beside the target and says why.
TEST_F(AtomicFileTest, FailedSavesLeaveNoTemporary)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string& target)> save;
        int error;
    } cases[] = {
        {"write past a file-size limit",
         [](const std::string& target) {
             const testing_support::WriteLimit limit(1024);
             return Save(target, std::string(8192, 'x'));
         },
         EFBIG},
        {"rename over a folder",
         [](const std::string& target) {
             std::filesystem::create_directories(target + "/inside");
             return Save(target, "text");
         },
         EISDIR},
        {"a folder that is a file",
         [](const std::string& target) {
             testing_support::WriteTextFile(target, "a file");
             return Save(target + "/inside", "text");
         },
         ENOTDIR},
    };
    for (const Case& item : cases) {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        const std::string target = Path("settings.reg");
        errno = 0;
        EXPECT_FALSE(item.save(target)) << item.name;
        EXPECT_EQ(errno, item.error) << item.name;
        const std::set<std::string> names = Names(m_folder);
        EXPECT_TRUE(names.empty() || names == std::set<std::string>{"settings.reg"}) << item.name;
    }
}

namespace {

// An ordinary save, which keeps the mode the file has.
bool SaveKeepingMode(const std::string& path, const std::string& text)
{
    AtomicFile file;
    return file.Open(path, kOrdinaryFileMode) && file.Write(text.data(), text.size()) && file.Commit();
}

struct Owner {
    uid_t user;
    gid_t group;
    bool operator==(const Owner& other) const { return user == other.user && group == other.group; }
};

Owner OwnerOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? Owner{status.st_uid, status.st_gid} : Owner{~0u, ~0u};
}

// Ids no account of the machine needs to have.
constexpr uid_t kUser = 54321;
constexpr gid_t kGroup = 54321;
constexpr gid_t kOtherGroup = 54322;
constexpr gid_t kForeignGroup = 54323;

// A file of the unprivileged user's folder (or of its setgid subfolder, whose files take the
// group kOtherGroup), as the test gives it to him, and what his save of it must give.
struct UnprivilegedCase {
    const char* name;
    Owner before;
    unsigned mode;
    bool setgidFolder;
    int error;    // 0 when saved
    Owner after;  // when saved
};

const UnprivilegedCase kUnprivilegedCases[] = {
    {"a group the user is in is kept", {kUser, kOtherGroup}, 0640, false, 0, {kUser, kOtherGroup}},
    {"a group the user is not in, that may read, cannot be kept", {kUser, kForeignGroup}, 0640, false, EPERM, {}},
    {"nor can another user's file be given back to him", {kUser + 1, kGroup}, 0664, false, EPERM, {}},
    {"a stale group the mode gives nothing is the user's own after", {kUser, kForeignGroup}, 0600, false, 0,
     {kUser, kGroup}},
    {"a stale group the mode treats as everyone is the user's own after", {kUser, kForeignGroup}, 0644, false, 0,
     {kUser, kGroup}},
    {"the administrator's file a member of its group writes keeps its group", {0, kOtherGroup}, 0664, false, 0,
     {kUser, kOtherGroup}},
    {"so does one in a setgid folder of that group", {0, kOtherGroup}, 0664, true, 0, {kUser, kOtherGroup}},
    {"one whose owner may write less than its group may not become the user's", {0, kOtherGroup}, 0464, false, EPERM,
     {}},
    {"one the user may not write is refused", {0, kForeignGroup}, 0664, false, EACCES, {}},
    {"one marked read-only is refused", {kUser, kGroup}, 0444, false, EACCES, {}},
};

std::string UnprivilegedPath(size_t index)
{
    return std::string(kUnprivilegedCases[index].setgidFolder ? "setgid/" : "") + "file" + std::to_string(index + 1);
}

// Runs in a child that has given up root for kUser, in kGroup and kOtherGroup, inside the
// folder (the test's home above it is root's alone). A refused save leaves the file as it
// was and nothing beside it. The exit code is the first case that went wrong, 0 when none did.
int SavesOfAnUnprivilegedUser(const std::string& inside)
{
    const gid_t groups[] = {kGroup, kOtherGroup};
    if (chdir(inside.c_str()) != 0 || setgroups(2, groups) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0)
        return 100;
    for (size_t i = 0; i < std::size(kUnprivilegedCases); ++i) {
        const UnprivilegedCase& item = kUnprivilegedCases[i];
        const std::string path = UnprivilegedPath(i);
        const std::string folder = item.setgidFolder ? "setgid" : ".";
        const size_t names = Names(folder).size();
        errno = 0;
        const bool saved = SaveKeepingMode(path, "new");
        const bool right = item.error == 0 ? saved && OwnerOf(path) == item.after && PlainFileMode(path) == item.mode &&
                                                 testing_support::ReadTextFile(path) == "new"
                                           : !saved && errno == item.error && OwnerOf(path) == item.before &&
                                                 testing_support::ReadTextFile(path) == "old";
        if (!right || Names(folder).size() != names)
            return static_cast<int>(i + 1);
    }
    return 0;
}

}  // namespace

// A file replaced keeps its owner and group, so that the accounts that read it still can; the
// mode given to it holds too.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's files to other users";
    for (const Owner before : {Owner{65534, 65534}, Owner{0, 50}, Owner{kUser, kForeignGroup}}) {
        const std::string path = Path("Entrust.ini");
        ASSERT_TRUE(testing_support::WriteTextFile(path, "old"));
        ASSERT_EQ(chown(path.c_str(), before.user, before.group), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        EXPECT_TRUE(SaveKeepingMode(path, "new"));
        EXPECT_EQ(testing_support::ReadTextFile(path), "new");
        EXPECT_TRUE(OwnerOf(path) == before) << before.user << ":" << before.group;
        EXPECT_EQ(PlainFileMode(path), 0640u);
    }

    // Where the process may not give the file its owner or group, it is saved only where no
    // one gains or loses access by that.
    const std::string folder = Path("user");
    std::filesystem::create_directories(folder + "/setgid");
    ASSERT_EQ(chown(folder.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chown((folder + "/setgid").c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(chmod((folder + "/setgid").c_str(), 02775), 0);
    for (size_t i = 0; i < std::size(kUnprivilegedCases); ++i) {
        const UnprivilegedCase& item = kUnprivilegedCases[i];
        const std::string path = folder + "/" + UnprivilegedPath(i);
        ASSERT_TRUE(testing_support::WriteTextFile(path, "old"));
        ASSERT_EQ(chown(path.c_str(), item.before.user, item.before.group), 0);
        ASSERT_EQ(chmod(path.c_str(), item.mode), 0);
    }
    const Child child = Start([&folder](int, int) { return SavesOfAnUnprivilegedUser(folder); });
    const int wrong = Ended(child);
    EXPECT_EQ(wrong, 0) << (wrong > 0 && wrong <= static_cast<int>(std::size(kUnprivilegedCases))
                                ? kUnprivilegedCases[wrong - 1].name
                                : "the child could not become the user");
}

class HiveTemporaries : public RegistryTest {};

// A hive save stopped by a file-size limit (the process dies of it) leaves its temporary copy;
// the next save of that hive removes it.
TEST_F(HiveTemporaries, ASaveStoppedByAFileSizeLimitLeavesNoCopyBehind)
{
    struct Case {
        const char* name;
        RegHandle root;
        std::string file;
    } cases[] = {
        {"HKLM", kRegistryMachineRoot, MachineHiveFile()},
        {"HKCU", kRegistryCurrentUserRoot, UserHiveFile()},
    };
    const std::vector<uint8_t> big(16 * 1024, 0x42);
    for (const Case& item : cases) {
        const RegHandle key = CreateKey(item.root, L"Software\\Saves");
        SetValue(key, L"big", kRegistryBinary, big);
        const std::string folder = item.file.substr(0, item.file.rfind('/'));
        const std::set<std::string> before = Names(folder);
        Child limited = Start([&](int, int) {
            return StoppedByFileSizeLimit([&] {
                const uint8_t one = 1;
                return RegistrySetValue(key, L"small", kRegistryBinary, &one, 1) == 0;
            });
        });
        EXPECT_EQ(Ended(limited), 1000 + SIGXFSZ) << item.name;
        EXPECT_EQ(Names(folder).size(), before.size() + 1) << item.name << ": the dead writer's copy";

        const uint8_t two = 2;
        EXPECT_EQ(RegistrySetValue(key, L"small", kRegistryBinary, &two, 1), 0u) << item.name;
        EXPECT_EQ(Names(folder), before) << item.name;
        RegistryCloseKey(key);
    }
}

// A person's copies beside a hive, made as cp -p makes them (same mode, any name after the
// hive's own and a dot), stay through every save, in the machine's hive and in the user's: a
// save removes only the temporaries that its own kind of writer makes.
TEST_F(HiveTemporaries, ASaveKeepsEveryCopyAPersonMade)
{
    const char* const copies[] = {"old001",     "bak123",     "Backup",     "2024v1",     "copy02",
                                  "save01",     "Orig20",     "tmp-backup", "tmp-before", "tmp-copy01"};
    const struct {
        const char* name;
        RegHandle root;
        std::string file;
    } hives[] = {
        {"HKLM", kRegistryMachineRoot, MachineHiveFile()},
        {"HKCU", kRegistryCurrentUserRoot, UserHiveFile()},
    };
    for (const auto& hive : hives) {
        SCOPED_TRACE(hive.name);
        const RegHandle key = CreateKey(hive.root, L"Software\\Saves");
        const std::string before = testing_support::ReadTextFile(hive.file);
        for (const char* copy : copies) {
            const std::string path = hive.file + "." + copy;
            ASSERT_TRUE(testing_support::WriteTextFile(path, before));
            ASSERT_EQ(chmod(path.c_str(), PlainFileMode(hive.file)), 0);
        }
        const std::set<std::string> names = Names(hive.file.substr(0, hive.file.rfind('/')));

        const uint8_t one = 1;
        EXPECT_EQ(RegistrySetValue(key, L"v", kRegistryBinary, &one, 1), 0u);
        EXPECT_NE(testing_support::ReadTextFile(hive.file), before);
        EXPECT_EQ(Names(hive.file.substr(0, hive.file.rfind('/'))), names);
        for (const char* copy : copies)
            EXPECT_EQ(testing_support::ReadTextFile(hive.file + "." + copy), before) << copy;
        RegistryCloseKey(key);
    }
}

namespace {

// What stood at a private file's place before the program saved it.
struct Predecessor {
    const char* name;
    bool link;
};

// Puts a world-readable file at the path, or a link there to such a file elsewhere.
void PlaceReadable(const std::string& path, const Predecessor& before, const std::string& elsewhere)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string file = before.link ? elsewhere : path;
    ASSERT_TRUE(testing_support::WriteTextFile(file, "readable by all\n"));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    if (before.link) {
        ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
    }
}

unsigned ModeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_mode & 07777 : 0;
}

class PrivateFileModes : public RegistryTest {};

}  // namespace

// A hive written on a task's tick keeps the owner and group that let other accounts read it.
TEST_F(PrivateFileModes, SavedHiveKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's hives to other accounts";
    const struct {
        RegHandle root;
        std::string file;
        Owner owner;
        bool keepsMode;  // a user's hive is made private whatever its mode was
    } hives[] = {
        {kRegistryMachineRoot, MachineHiveFile(), {0, 50}, true},
        {kRegistryCurrentUserRoot, UserHiveFile(), {65534, 65534}, false},
    };
    for (const auto& hive : hives) {
        SCOPED_TRACE(hive.file);
        RemoveHives();
        std::filesystem::create_directories(std::filesystem::path(hive.file).parent_path());
        ASSERT_TRUE(testing_support::WriteTextFile(hive.file, "Windows Registry Editor Version 5.00\r\n\r\n"));
        ASSERT_EQ(chown(hive.file.c_str(), hive.owner.user, hive.owner.group), 0);
        ASSERT_EQ(chmod(hive.file.c_str(), 0640), 0);
        RegHandle key = nullptr;
        EXPECT_EQ(RegistryCreateKey(hive.root, L"Software\\Owners", kAll, &key, nullptr), 0u);
        RegistryCloseKey(key);
        EXPECT_NE(testing_support::ReadTextFile(hive.file).find("Owners"), std::string::npos);
        EXPECT_TRUE(OwnerOf(hive.file) == hive.owner);
        if (hive.keepsMode) {
            EXPECT_EQ(ModeOf(hive.file), 0640u);
        }
    }
}

// A user's private files are that user's alone after a save, whatever stood there before: a
// link a person made there stays, and the file it leads to is saved so. The administrator's
// hive keeps the mode given to it.
TEST_F(PrivateFileModes, SavedPrivateFilesAreTheOwnersAloneWhateverStoodThere)
{
    const std::string certificate = std::string(std::getenv("HOME")) + "/mode-cert.der";
    ASSERT_EQ(testing_support::RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -config "
                                          "/dev/null -subj /CN=mode -days 3 -outform DER -out " +
                                          certificate + " >/dev/null 2>&1"),
              0);
    const std::string text = testing_support::ReadTextFile(certificate);
    const CertBytes der(text.begin(), text.end());
    std::string hexSha1;
    const CCertContext context(der, {}, 0);
    for (const unsigned char byte : context.GetSha1()) {
        hexSha1 += "0123456789ABCDEF"[byte >> 4];
        hexSha1 += "0123456789ABCDEF"[byte & 15];
    }
    const std::string store = UserRoot() + "/certstores/MY/";

    const auto setValue = [](RegHandle root) {
        return [root] {
            RegHandle key = nullptr;
            const uint8_t one = 1;
            bool saved = RegistryCreateKey(root, L"Software\\Modes", kAll, &key, nullptr) == 0 &&
                         RegistrySetValue(key, L"v", kRegistryBinary, &one, 1) == 0;
            RegistryCloseKey(key);
            return saved;
        };
    };
    const auto addCertificate = [&der] {
        const auto opened = CCertStore::OpenSystem("MY");
        return opened && opened->Add(der, {}, true) != nullptr;
    };
    struct Case {
        const char* name;
        std::string path;
        std::function<bool()> save;
        unsigned mode;
    } cases[] = {
        {"the user's hive", UserHiveFile(), setValue(kRegistryCurrentUserRoot), 0600},
        {"a certificate", store + hexSha1 + ".der", addCertificate, 0600},
        {"a certificate's properties", store + hexSha1 + ".props", addCertificate, 0600},
        {"the administrator's hive", MachineHiveFile(), setValue(kRegistryMachineRoot), 0644},
    };
    const Predecessor predecessors[] = {{"a plain file of mode 0644", false}, {"a link to a file of mode 0644", true}};
    for (const Predecessor& before : predecessors) {
        for (const Case& item : cases) {
            RemoveHives();
            std::filesystem::remove_all(UserRoot() + "/certstores");
            const std::string elsewhere = std::string(std::getenv("HOME")) + "/elsewhere";
            std::filesystem::remove(elsewhere);
            PlaceReadable(item.path, before, elsewhere);
            if (item.path.size() > 4 && item.path.compare(item.path.size() - 4, 4, ".reg") == 0) {
                ASSERT_TRUE(testing_support::WriteTextFile(before.link ? elsewhere : item.path,
                                                           "Windows Registry Editor Version 5.00\r\n\r\n"));
            }
            EXPECT_TRUE(item.save()) << item.name << " over " << before.name;
            EXPECT_EQ(ModeOf(before.link ? elsewhere : item.path), item.mode) << item.name << " over " << before.name;
            EXPECT_EQ(std::filesystem::is_symlink(item.path), before.link) << item.name << ": a person's link stays";
            EXPECT_NE(testing_support::ReadTextFile(item.path), "readable by all\n") << item.name << " over " << before.name;
        }
    }
}

// A hive whose owner or group this user may not give is saved as long as no one gains or loses
// access by that: a user's private hive whose group he has left, the administrator's hive in a
// setgid folder of its group written by a member. Where someone would (another user would lose
// his file), it is refused and says so.
TEST_F(PrivateFileModes, AHiveOfAGroupThatCannotBeKeptIsSavedWhereNoOneGainsOrLosesAccess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's hives to other accounts and become another";
    const struct {
        const char* name;
        RegHandle root;
        std::string file;
        Owner folder;
        unsigned folderMode;
        Owner before;
        unsigned mode;
        uint32_t result;
        Owner after;
    } cases[] = {
        {"the user's hive of a group he has left", kRegistryCurrentUserRoot, UserHiveFile(), {kUser, kGroup}, 0700,
         {kUser, kForeignGroup}, 0600, 0, {kUser, kGroup}},
        {"the administrator's hive in a setgid folder of its group", kRegistryMachineRoot, MachineHiveFile(),
         {0, kOtherGroup}, 02775, {0, kOtherGroup}, 0664, 0, {kUser, kOtherGroup}},
        {"the hive of another user in that setgid folder", kRegistryMachineRoot, MachineHiveFile(), {0, kOtherGroup},
         02775, {kUser + 1, kOtherGroup}, 0664, kRegistryAccessDenied, {kUser + 1, kOtherGroup}},
    };
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        RemoveHives();
        const std::string folder = std::filesystem::path(item.file).parent_path().string();
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), item.folder.user, item.folder.group), 0);
        ASSERT_EQ(chmod(folder.c_str(), item.folderMode), 0);
        ASSERT_TRUE(testing_support::WriteTextFile(item.file, header));
        ASSERT_EQ(chown(item.file.c_str(), item.before.user, item.before.group), 0);
        ASSERT_EQ(chmod(item.file.c_str(), item.mode), 0);
        const testing_support::PassageTo passage(folder);
        const RegHandle root = item.root;
        const uint32_t expected = item.result;
        const Child child = Start([root, expected](int, int) {
            const gid_t groups[] = {kGroup, kOtherGroup};
            if (setgroups(2, groups) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0)
                return 100;
            RegHandle key = nullptr;
            const uint32_t result = RegistryCreateKey(root, L"Software\\Stale", kAll, &key, nullptr);
            RegistryCloseKey(key);
            const bool told = result == 0 || RegistryFailureDetail(result).find(SaveRefusalText(
                                                 SaveRefusal::OwnerOrGroupNotKept)) != std::string::npos;
            return result == expected && told ? 0 : static_cast<int>(result == expected ? 101 : result);
        });
        EXPECT_EQ(Ended(child), 0) << "the registry's answer, where it was not the one expected";
        EXPECT_TRUE(OwnerOf(item.file) == item.after) << OwnerOf(item.file).user << ":" << OwnerOf(item.file).group;
        EXPECT_EQ(ModeOf(item.file), item.mode);
        EXPECT_EQ(testing_support::ReadTextFile(item.file).find("Stale") != std::string::npos, item.result == 0);
    }
}

namespace {

// A second user, in kOtherGroup, who places files and links where the saver saves.
constexpr uid_t kOtherUser = kUser + 1;

enum class FolderKind { Own, StickyForAll, StickyForGroup, SetgidGroup, DefaultList };

enum class Standing {
    Nothing,
    SaversFile,
    OthersFile,
    FolderOwnersFile,
    LinkToOthersFile,  // each link made by the other user
    LinkToRootsFile,
    LinkToSaversFile,
};

// How a save ends: refused with the reason, or saved, and then who owns the file.
struct Outcome {
    SaveRefusal refusal;
    bool saverOwnsIt;  // a file of the superuser's that a member of its group saved
};

constexpr Outcome kSaved{SaveRefusal::None, false};
constexpr Outcome kTaken{SaveRefusal::None, true};
constexpr Outcome kPlaced{SaveRefusal::PlacedInSharedFolder, false};
constexpr Outcome kKeptByOwner{SaveRefusal::KeptInSharedFolder, false};
constexpr Outcome kPrivate{SaveRefusal::PrivateForAnotherUser, false};
constexpr Outcome kNotKept{SaveRefusal::OwnerOrGroupNotKept, false};
constexpr Outcome kLinkOfOther{SaveRefusal::LinkOfAnotherUser, false};
constexpr Outcome kNotWritable{SaveRefusal::NotWritable, false};

struct SharedSaveCase {
    FolderKind folder;
    Standing standing;
    // The superuser's save, ordinary and private, then a user's.
    Outcome root;
    Outcome rootPrivate;
    Outcome user;
    Outcome userPrivate;
};

// What the kernel's rules for shared folders (protected_symlinks, protected_regular, the
// sticky bit) and the program's rule for links give, whatever the machine's settings.
const SharedSaveCase kSharedSaveCases[] = {
    {FolderKind::Own, Standing::Nothing, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::Own, Standing::SaversFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::Own, Standing::OthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::Own, Standing::FolderOwnersFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::Own, Standing::LinkToOthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::Own, Standing::LinkToRootsFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},
    {FolderKind::Own, Standing::LinkToSaversFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},

    {FolderKind::StickyForAll, Standing::Nothing, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::StickyForAll, Standing::SaversFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::StickyForAll, Standing::OthersFile, kPlaced, kPlaced, kPlaced, kPlaced},
    {FolderKind::StickyForAll, Standing::FolderOwnersFile, kSaved, kSaved, kKeptByOwner, kKeptByOwner},
    {FolderKind::StickyForAll, Standing::LinkToOthersFile, kPlaced, kPlaced, kPlaced, kPlaced},
    {FolderKind::StickyForAll, Standing::LinkToRootsFile, kPlaced, kPlaced, kPlaced, kPlaced},
    {FolderKind::StickyForAll, Standing::LinkToSaversFile, kPlaced, kPlaced, kPlaced, kPlaced},

    {FolderKind::StickyForGroup, Standing::Nothing, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::StickyForGroup, Standing::SaversFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::StickyForGroup, Standing::OthersFile, kPlaced, kPlaced, kPlaced, kPlaced},
    {FolderKind::StickyForGroup, Standing::FolderOwnersFile, kSaved, kSaved, kKeptByOwner, kKeptByOwner},
    {FolderKind::StickyForGroup, Standing::LinkToOthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::StickyForGroup, Standing::LinkToRootsFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},
    {FolderKind::StickyForGroup, Standing::LinkToSaversFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},

    {FolderKind::SetgidGroup, Standing::Nothing, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::SetgidGroup, Standing::SaversFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::SetgidGroup, Standing::OthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::SetgidGroup, Standing::FolderOwnersFile, kSaved, kSaved, kTaken, kPrivate},
    {FolderKind::SetgidGroup, Standing::LinkToOthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::SetgidGroup, Standing::LinkToRootsFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},
    {FolderKind::SetgidGroup, Standing::LinkToSaversFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},

    {FolderKind::DefaultList, Standing::Nothing, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::DefaultList, Standing::SaversFile, kSaved, kSaved, kSaved, kSaved},
    // The list the file took from the folder gives the owning group, the user's, nothing.
    {FolderKind::DefaultList, Standing::OthersFile, kSaved, kPrivate, kNotWritable, kNotWritable},
    {FolderKind::DefaultList, Standing::FolderOwnersFile, kSaved, kSaved, kSaved, kSaved},
    {FolderKind::DefaultList, Standing::LinkToOthersFile, kSaved, kPrivate, kNotKept, kPrivate},
    {FolderKind::DefaultList, Standing::LinkToRootsFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},
    {FolderKind::DefaultList, Standing::LinkToSaversFile, kLinkOfOther, kLinkOfOther, kLinkOfOther, kLinkOfOther},
};

const char* const kFolderNames[] = {"the saver's own folder", "a sticky folder everyone may write in",
                                    "a sticky folder a group may write in", "a setgid folder of a group",
                                    "a folder with a default access list"};
const char* const kStandingNames[] = {"nothing", "a file of the saver", "a file of another user",
                                      "a file of the folder's owner", "another user's link to his own file",
                                      "another user's link to the superuser's file",
                                      "another user's link to the saver's file"};

std::vector<gid_t> GroupsOf(uid_t user)
{
    if (user == 0)
        return {0};
    return user == kUser ? std::vector<gid_t>{kGroup, kOtherGroup} : std::vector<gid_t>{kOtherGroup};
}

// A folder of the kind, as its owner and the test give it.
void MakeFolderOfKind(const std::string& path, FolderKind kind, uid_t saver)
{
    std::filesystem::create_directories(path);
    const bool owned = kind == FolderKind::Own || kind == FolderKind::DefaultList;
    const gid_t group = owned ? GroupsOf(saver).front() : kOtherGroup;
    const unsigned modes[] = {0755, 01777, 01770, 02775, 0755};
    ASSERT_EQ(chown(path.c_str(), owned ? saver : 0, group), 0);
    ASSERT_EQ(chmod(path.c_str(), modes[static_cast<int>(kind)]), 0);
    if (kind == FolderKind::DefaultList) {
        ASSERT_EQ(testing_support::RunCommand("setfacl -d -m u::rw,u:" + std::to_string(kOtherUser) +
                                              ":rw,g::-,o::-,m::rw '" + path + "'"),
                  0);
    }
}

// A file holding "old"; the saver's own carries an access list that names another user.
void PlaceFile(const std::string& path, uid_t owner, gid_t group, unsigned mode, bool listed)
{
    ASSERT_TRUE(testing_support::WriteTextFile(path, "old"));
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    if (listed) {
        ASSERT_EQ(testing_support::RunCommand("setfacl -m u:" + std::to_string(kOtherUser) + ":rw '" + path + "'"), 0);
    }
}

// Group, mode and access list as stat and getfacl tell them, with numbers for names.
std::string AccessText(const std::string& path)
{
    const std::string listing = path + ".access";
    testing_support::RunCommand("(stat -c '%g %a' '" + path + "'; getfacl -n --omit-header --absolute-names '" + path + "') > '" +
                                listing + "' 2>&1");
    const std::string text = testing_support::ReadTextFile(listing);
    std::filesystem::remove(listing);
    return text;
}

// The account may open the file to read it.
bool Reads(uid_t user, const std::string& path)
{
    return testing_support::RunAsAccount(user, GroupsOf(user), [&] {
               const int file = open(path.c_str(), O_RDONLY);
               return file >= 0 ? 0 : 1;
           }) == 0;
}

// Sets the process's umask for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : m_before(umask(mask)) {}
    ~Umask() { umask(m_before); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_before;
};

// The save under test, ordinary or of a private value; 0 when saved, else 10 and the refusal,
// 99 for a failure that is no refusal.
int SaveNew(const std::string& path, bool privateValue)
{
    AtomicFile file;
    if (file.Open(path, privateValue ? kPrivateFileMode : kOrdinaryFileMode) && file.Write("new", 3) && file.Commit())
        return 0;
    return file.Refusal() == SaveRefusal::None ? 99 : 10 + static_cast<int>(file.Refusal());
}

}  // namespace

// Every kind of folder a save may meet, with whatever stands at the name, saved by the
// superuser and by a user, as an ordinary save and as one of a private value: the kernel's
// rules for shared folders hold whatever the machine's settings, a link is followed only by
// the program's rule, and a refusal says why and changes nothing. What is saved has the owner,
// group, mode and access list that an ordinary create (a shell's >) gives a new file, or that
// the file replaced had, narrowed to its owner's where the value is private; checked with
// stat and getfacl against a twin made the same way. A private value is readable by no one
// but the user who saved it.
TEST_F(AtomicFileTest, SavesKeepTheKernelsRulesAndGiveWhatAnOrdinaryCreateGives)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's files to other users and save as them";
    const Umask ordinary(022);
    const testing_support::PassageTo passage(Path("any"));
    int index = 0;
    for (const SharedSaveCase& item : kSharedSaveCases) {
        for (const bool byRoot : {true, false}) {
            for (const bool privateValue : {false, true}) {
                const Outcome expected = byRoot ? (privateValue ? item.rootPrivate : item.root)
                                                : (privateValue ? item.userPrivate : item.user);
                const uid_t saver = byRoot ? 0 : kUser;
                SCOPED_TRACE(std::string(kStandingNames[static_cast<int>(item.standing)]) + " in " +
                             kFolderNames[static_cast<int>(item.folder)] + (privateValue ? ", a private value" : "") +
                             " saved by " + (byRoot ? "the superuser" : "a user"));
                const std::string base = Path(std::to_string(++index));
                const std::string folder = base + "/folder";
                const std::string twin = base + "/twin";
                MakeFolderOfKind(folder, item.folder, saver);
                MakeFolderOfKind(twin, item.folder, saver);
                const uid_t folderOwner =
                    item.folder == FolderKind::Own || item.folder == FolderKind::DefaultList ? saver : 0;
                const std::string name = folder + "/key.bin";
                std::string received = name;
                std::string expectedTwin = twin + "/key.bin";
                const auto placeBoth = [&](const std::string& where, const std::string& twinWhere, uid_t owner,
                                           gid_t group, unsigned mode, bool listed) {
                    PlaceFile(where, owner, group, mode, listed);
                    PlaceFile(twinWhere, owner, group, mode, listed);
                };
                const auto linkTo = [&](uid_t owner) {
                    const std::string targets = base + "/of-" + std::to_string(owner);
                    for (const std::string& each : {targets, targets + "-twin"}) {
                        std::filesystem::create_directories(each);
                        ASSERT_EQ(chown(each.c_str(), owner, kOtherGroup), 0);
                        ASSERT_EQ(chmod(each.c_str(), 0775), 0);
                    }
                    received = targets + "/key.bin";
                    expectedTwin = targets + "-twin/key.bin";
                    placeBoth(received, expectedTwin, owner, kOtherGroup, 0666, false);
                    ASSERT_EQ(symlink(received.c_str(), name.c_str()), 0);
                    ASSERT_EQ(lchown(name.c_str(), kOtherUser, kOtherGroup), 0);
                };
                switch (item.standing) {
                case Standing::Nothing:
                    // The twin is what an ordinary create by the saver gives.
                    ASSERT_EQ(testing_support::RunAsAccount(saver, GroupsOf(saver), [&] {
                                  return system(("umask 022; : > '" + expectedTwin + "'").c_str());
                              }),
                              0);
                    break;
                case Standing::SaversFile:
                    placeBoth(name, expectedTwin, saver, GroupsOf(saver).front(), 0660, true);
                    break;
                case Standing::OthersFile:
                    placeBoth(name, expectedTwin, kOtherUser, kOtherGroup, 0666, false);
                    break;
                case Standing::FolderOwnersFile:
                    placeBoth(name, expectedTwin, folderOwner, kOtherGroup, 0666, false);
                    break;
                case Standing::LinkToOthersFile:
                    linkTo(kOtherUser);
                    break;
                case Standing::LinkToRootsFile:
                    linkTo(0);
                    break;
                case Standing::LinkToSaversFile:
                    linkTo(saver);
                    break;
                }
                const bool linked = std::filesystem::is_symlink(name);
                const std::string receivedFolder = std::filesystem::path(received).parent_path();
                const std::set<std::string> namesBefore = Names(folder);
                const std::set<std::string> targetNamesBefore = Names(receivedFolder);
                const Owner ownerBefore = OwnerOf(received);

                const int answer = byRoot ? SaveNew(name, privateValue)
                                          : testing_support::RunAsAccount(kUser, GroupsOf(kUser), [&] {
                                                return SaveNew(name, privateValue);
                                            });
                const bool saved = expected.refusal == SaveRefusal::None;
                EXPECT_EQ(answer, saved ? 0 : 10 + static_cast<int>(expected.refusal))
                    << (answer >= 10 && answer < 99 ? SaveRefusalText(static_cast<SaveRefusal>(answer - 10)) : "");
                EXPECT_EQ(std::filesystem::is_symlink(name), linked) << "a link stays a link";
                EXPECT_EQ(testing_support::ReadTextFile(received), saved ? "new" : "old");
                if (saved && privateValue) {
                    ASSERT_EQ(testing_support::RunCommand("chmod go-rwx '" + expectedTwin + "'"), 0);
                }
                EXPECT_EQ(AccessText(received), AccessText(expectedTwin));
                const uid_t ownerAfter = OwnerOf(received).user;
                EXPECT_EQ(ownerAfter, expected.saverOwnsIt ? saver
                                      : item.standing == Standing::Nothing ? saver
                                                                           : ownerBefore.user);
                std::set<std::string> namesAfter = namesBefore;
                if (saved && item.standing == Standing::Nothing)
                    namesAfter.insert("key.bin");
                EXPECT_EQ(Names(folder), namesAfter) << "nothing is left beside the file";
                if (linked) {
                    EXPECT_EQ(Names(receivedFolder), targetNamesBefore);
                }
                if (saved && privateValue) {
                    for (const uid_t reader : {kUser, kOtherUser}) {
                        if (reader != saver) {
                            EXPECT_FALSE(Reads(reader, received)) << reader << " reads a private value";
                        }
                    }
                }
            }
        }
    }
}
