// Saves of the files a person may have made links of, given other names, access lists or
// attributes, or marked read-only: Entrust's configuration file, the administrator's hive, a
// registry export, a file the user chose, a certificate store and the user's hive with a
// window's place, each through its own writer.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/SavedFile.h"
#include "integration/Ini.h"
#include "platform/AtomicFile.h"
#include "platform/CertContext.h"
#include "platform/CertError.h"
#include "platform/CertStore.h"
#include "shell/WindowStateRecorder.h"
#include "testing/OtherAccounts.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

namespace {

using namespace registry_test;
namespace fs = std::filesystem;

// One writer of the program: the text its file holds before, and a save that tells why it
// failed. A saved file holds the mark.
struct Writer {
    const char* name;
    std::function<std::string()> path;
    std::string before;
    std::function<bool(const std::string& path, std::string& reason)> save;
    std::string mark;
    // Reads the file before it saves: what cannot be read is refused for that.
    bool readsFirst = false;
    // Reads the file before it saves where it may find the change made already: what cannot
    // be read may be refused for that.
    bool mayReadFirst = false;
    // Holds private data: the file is made its owner's alone, whatever its mode was.
    bool privateFile = false;
    // Has its lock file beside the file it saves.
    bool locked = false;
    // Says why a save failed.
    bool tellsReason = true;
    // Needs nothing of the superuser's (a display, the user's own private files), so that
    // another account may run it.
    bool anyAccount = false;
};

const char kHiveHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

std::string RegistryReason(uint32_t result)
{
    return platform::RegistryFailureDetail(result);
}

// A window that remembers its place, as the features' windows do.
class PlacedFrame : public wxFrame, public CWindowStateRecorder {
public:
    PlacedFrame() : wxFrame(nullptr, wxID_ANY, "Saves", wxPoint(50, 60), wxSize(300, 200)), CWindowStateRecorder("Saves")
    {
    }
};

// A certificate of the test's own, and the name of its properties file in a store.
const platform::CertBytes& Certificate()
{
    static const platform::CertBytes der = [] {
        const std::string file = std::string(std::getenv("HOME")) + "/saves-cert.der";
        testing_support::RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -config /dev/null "
                                    "-subj /CN=saves -days 3 -outform DER -out " +
                                    file + " >/dev/null 2>&1");
        const std::string text = testing_support::ReadTextFile(file);
        return platform::CertBytes(text.begin(), text.end());
    }();
    return der;
}

std::string PropertiesFile()
{
    std::string name;
    const platform::CCertContext context(Certificate(), {}, 0);
    for (const unsigned char byte : context.GetSha1()) {
        name += "0123456789ABCDEF"[byte >> 4];
        name += "0123456789ABCDEF"[byte & 15];
    }
    return platform::UserRoot() + "/certstores/MY/" + name + ".props";
}

std::vector<Writer> Writers()
{
    const std::string home = std::getenv("HOME");
    Certificate();
    return {
        {"Entrust.ini", [home] { return home + "/saves/Entrust.ini"; }, "[Entrust Settings]\r\nUser=me\r\n",
         [](const std::string& path, std::string& reason) {
             CIni ini(wxString::FromUTF8(path));
             const bool written = ini.Write("Entrust Settings", "CryptokiLibraryNT", "linked.so");
             reason = ini.Problem().utf8_string();
             return written;
         },
         "linked.so", true, false, false, false, true, true},
        {"the administrator's hive", MachineHiveFile, kHiveHeader,
         [](const std::string&, std::string& reason) {
             platform::RegHandle key = nullptr;
             uint32_t result = platform::RegistryCreateKey(platform::kRegistryMachineRoot, L"SOFTWARE\\Linked", kAll,
                                                           &key, nullptr);
             reason = RegistryReason(result);
             platform::RegistryCloseKey(key);
             return result == 0;
         },
         "Linked", false, false, false, true, true, true},
        {"a registry export", [home] { return home + "/saves/export.reg"; }, kHiveHeader,
         [](const std::string& path, std::string& reason) {
             const uint32_t result =
                 platform::RegistryExportFile(L"HKLM\\Software\\Exported", platform::RegFileFormat::Version5, path);
             reason = RegistryReason(result);
             return result == 0;
         },
         "Exported", false, false, false, false, true, true},
        {"a file the user chose (a version report, an object's value)", [home] { return home + "/saves/report.txt"; },
         "the old report\n",
         [](const std::string& path, std::string& reason) {
             const SaveOutcome saved =
                 SaveWholeFile(wxString::FromUTF8(path), "the version report\n", platform::kOrdinaryFileMode);
             reason = saved.reason.utf8_string();
             return static_cast<bool>(saved);
         },
         "version report", false, false, false, false, true, true},
        {"a certificate store", PropertiesFile, "order=77\n5=00\n",
         [](const std::string&, std::string& reason) {
             const auto store = platform::CCertStore::OpenSystem("MY");
             const bool added = store && store->Add(Certificate(), {}, true) != nullptr;
             reason = platform::GetLastCertErrorReason();
             return added;
         },
         "", false, false, true, false, true},
        {"the window state", UserHiveFile, kHiveHeader,
         [](const std::string&, std::string& reason) {
             testing::internal::CaptureStderr();
             {
                 PlacedFrame frame;
                 frame.SaveWindowState(&frame);
             }
             reason = testing::internal::GetCapturedStderr();
             return reason.find("Could not save") == std::string::npos;
         },
         "wininfo", false, true, true, true},
    };
}

struct Owner {
    uid_t user;
    gid_t group;
};

struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

std::string LinkText(const std::string& path)
{
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// The names without the lock files that writers take before they find they may not save.
std::set<std::string> WithoutLocks(std::set<std::string> names)
{
    for (auto name = names.begin(); name != names.end();)
        name = name->size() >= 5 && name->compare(name->size() - 5, 5, ".lock") == 0 ? names.erase(name) : ++name;
    return names;
}

// The file holds what the writer saves: its mark, or for a writer without one, another text.
bool Saved(const Writer& writer, const std::string& file)
{
    const std::string text = testing_support::ReadTextFile(file);
    return writer.mark.empty() ? text != writer.before : text.find(writer.mark) != std::string::npos;
}

// The writer said why it failed, where it says so: the save's reason, or the read's where it
// reads first.
void ExpectReason(const Writer& writer, const std::string& reason, const std::string& expected,
                  const char* unreadable = nullptr)
{
    if (!writer.tellsReason)
        return;
    const bool read = unreadable && reason.find(unreadable) != std::string::npos;
    if (writer.readsFirst && unreadable) {
        EXPECT_TRUE(read) << reason;
    } else {
        EXPECT_TRUE(reason.find(expected) != std::string::npos || (writer.mayReadFirst && read)) << reason;
    }
}

class FileSaves : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        RegistryTest::TearDown();
    }

    static void Reset()
    {
        const std::string home = std::getenv("HOME");
        fs::remove_all(home + "/saves");
        fs::remove_all(home + "/elsewhere");
        fs::create_directories(home + "/saves");
        fs::create_directories(home + "/elsewhere/deeper");
    }

    // Empty hives, a key to export, a store that holds the certificate, and what stood at the
    // writer's place removed.
    static void Prepare(const Writer& writer)
    {
        Reset();
        RemoveHives();
        fs::remove_all(platform::UserRoot() + "/certstores");
        const std::string certificate = PropertiesFile().substr(0, PropertiesFile().size() - 6) + ".der";
        ASSERT_TRUE(testing_support::WriteTextFile(certificate, std::string(Certificate().begin(), Certificate().end())));
        ASSERT_EQ(chmod(certificate.c_str(), 0600), 0);
        Seed(std::string(kHiveHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Exported]\r\n\"v\"=dword:00000001\r\n\r\n");
        fs::create_directories(fs::path(writer.path()).parent_path());
        fs::remove(writer.path());
    }

    static std::string Elsewhere(const std::string& name) { return std::string(std::getenv("HOME")) + "/elsewhere/" + name; }
};

}  // namespace

// A link a person put at a file's place stays a link: the file it leads to is saved, in its
// own folder, keeping its owner, group and mode (a file of private data becomes its owner's
// alone); a hive's lock is beside the file saved.
TEST_F(FileSaves, APersonsLinkStaysAndTheFileItLeadsToKeepsItsOwnerGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's files to other accounts";
    const std::string target = Elsewhere("deeper/target");
    const struct {
        const char* name;
        // Makes the links at the path; the last one leads to the target.
        std::function<void(const std::string& path)> link;
    } shapes[] = {
        {"a link by its full path", [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }},
        {"a link through another, relative to its folder",
         [&](const std::string& path) {
             ASSERT_EQ(symlink("deeper/target", Elsewhere("middle").c_str()), 0);
             const std::string relative = fs::relative(Elsewhere("middle"), fs::path(path).parent_path()).string();
             ASSERT_EQ(symlink(relative.c_str(), path.c_str()), 0);
         }},
    };
    for (const Writer& writer : Writers()) {
        for (const auto& shape : shapes) {
            for (const Owner owner : {Owner{54321, 54321}, Owner{0, 50}}) {
                SCOPED_TRACE(std::string(writer.name) + " through " + shape.name + ", owner " +
                             std::to_string(owner.user) + ":" + std::to_string(owner.group));
                Prepare(writer);
                const std::string path = writer.path();
                ASSERT_TRUE(testing_support::WriteTextFile(target, writer.before));
                ASSERT_EQ(chown(target.c_str(), owner.user, owner.group), 0);
                ASSERT_EQ(chmod(target.c_str(), 0640), 0);
                shape.link(path);
                const std::string linkText = LinkText(path);
                const std::set<std::string> besideTarget = Names(Elsewhere("deeper"));

                std::string reason;
                EXPECT_TRUE(writer.save(path, reason)) << reason;
                EXPECT_EQ(LinkText(path), linkText) << "the link stays as the person made it";
                const struct stat saved = StatusOf(target);
                EXPECT_TRUE(S_ISREG(saved.st_mode));
                EXPECT_EQ(saved.st_uid, owner.user);
                EXPECT_EQ(saved.st_gid, owner.group);
                EXPECT_EQ(saved.st_mode & 07777, writer.privateFile ? 0600u : 0640u);
                EXPECT_TRUE(Saved(writer, target));
                std::set<std::string> beside = besideTarget;
                if (writer.locked)
                    beside.insert("target.lock");
                EXPECT_EQ(Names(Elsewhere("deeper")), beside) << "no temporary is left beside the target";
            }
        }
    }
}

// A link that leads to no file a save could replace is refused with its reason, and nothing
// changes: not the link, nor what it leads to, nor the folders of either.
TEST_F(FileSaves, ALinkThatLeadsToNoFileIsRefusedWithItsReason)
{
    const struct {
        const char* name;
        std::function<void(const std::string& path)> link;
        platform::SaveRefusal refusal;
        const char* unreadable;  // the reason of a writer that reads first, where it cannot
    } shapes[] = {
        {"a link to nothing", [&](const std::string& path) { ASSERT_EQ(symlink(Elsewhere("missing").c_str(), path.c_str()), 0); },
         platform::SaveRefusal::DanglingLink, nullptr},
        {"a link into a missing folder",
         [&](const std::string& path) { ASSERT_EQ(symlink(Elsewhere("gone/file").c_str(), path.c_str()), 0); },
         platform::SaveRefusal::DanglingLink, nullptr},
        {"a link to a folder", [&](const std::string& path) { ASSERT_EQ(symlink(Elsewhere("deeper").c_str(), path.c_str()), 0); },
         platform::SaveRefusal::LinkToNonRegularFile, "it is not a regular file"},
        {"a link to a pipe",
         [&](const std::string& path) {
             ASSERT_EQ(mkfifo(Elsewhere("pipe").c_str(), 0644), 0);
             ASSERT_EQ(symlink(Elsewhere("pipe").c_str(), path.c_str()), 0);
         },
         platform::SaveRefusal::LinkToNonRegularFile, "it is not a regular file"},
        {"links that lead to each other",
         [&](const std::string& path) {
             ASSERT_EQ(symlink(path.c_str(), Elsewhere("loop").c_str()), 0);
             ASSERT_EQ(symlink(Elsewhere("loop").c_str(), path.c_str()), 0);
         },
         platform::SaveRefusal::TooManyLinks, "cannot be read (Too many levels of symbolic links)"},
        {"a chain of 41 links",
         [&](const std::string& path) {
             ASSERT_TRUE(testing_support::WriteTextFile(Elsewhere("link0"), kHiveHeader));
             for (int i = 1; i <= 40; ++i) {
                 ASSERT_EQ(symlink(("link" + std::to_string(i - 1)).c_str(), Elsewhere("link" + std::to_string(i)).c_str()), 0);
             }
             ASSERT_EQ(symlink(Elsewhere("link40").c_str(), path.c_str()), 0);
         },
         platform::SaveRefusal::TooManyLinks, "cannot be read (Too many levels of symbolic links)"},
    };
    for (const Writer& writer : Writers()) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(writer.name) + " through " + shape.name);
            Prepare(writer);
            const std::string path = writer.path();
            shape.link(path);
            const std::string linkText = LinkText(path);
            const std::string folder = fs::path(path).parent_path().string();
            const std::set<std::string> beside = WithoutLocks(Names(folder));
            const std::set<std::string> elsewhere = Names(Elsewhere(""));

            std::string reason;
            EXPECT_FALSE(writer.save(path, reason));
            ExpectReason(writer, reason, platform::SaveRefusalText(shape.refusal), shape.unreadable);
            EXPECT_EQ(LinkText(path), linkText);
            EXPECT_EQ(WithoutLocks(Names(folder)), beside);
            EXPECT_EQ(Names(Elsewhere("")), elsewhere);
        }
    }
}

// A file its owner marked read-only is left as it is by every writer, even the superuser's,
// which says so.
TEST_F(FileSaves, AFileMarkedReadOnlyIsLeftAsItIsWithItsReason)
{
    for (const Writer& writer : Writers()) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(writer.name) + (linked ? " through a link" : ""));
            Prepare(writer);
            const std::string path = writer.path();
            const std::string file = linked ? Elsewhere("target") : path;
            ASSERT_TRUE(testing_support::WriteTextFile(file, writer.before));
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
            if (linked) {
                ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
            }
            std::string reason;
            EXPECT_FALSE(writer.save(path, reason));
            ExpectReason(writer, reason, platform::SaveRefusalText(platform::SaveRefusal::MarkedReadOnly));
            EXPECT_EQ(testing_support::ReadTextFile(file), writer.before);
            EXPECT_EQ(StatusOf(file).st_mode & 07777, 0444u);
            EXPECT_EQ(fs::is_symlink(path), linked);
        }
    }
}

namespace {

// Accounts and a group no one on the machine needs: the group shares a folder, as a machine's
// registry folder may be shared, and both users are its members.
constexpr uid_t kMember = 54321;
constexpr uid_t kOtherMember = 54322;
constexpr gid_t kSharers = 54330;

// The superuser's folder that the group may write in, its new files the group's.
void ShareWithGroup(const std::string& folder)
{
    ASSERT_EQ(chown(folder.c_str(), 0, kSharers), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
}

bool operator==(const Owner& a, const Owner& b)
{
    return a.user == b.user && a.group == b.group;
}

Owner OwnerOf(const std::string& path)
{
    const struct stat status = StatusOf(path);
    return {status.st_uid, status.st_gid};
}

}  // namespace

// A link is followed only where its maker lends nobody a write he does not have: made by the
// saving process's own user, by the superuser, or by the owner of the file it leads to. Any
// other user's link is refused with that reason and nothing changes; through a link that may
// be followed, the file it leads to is saved. Children that gave up root for the maker make
// the links; the saves run as the superuser and, for the writers that need nothing of his, as
// a member of the group that shares the folders.
TEST_F(FileSaves, ALinkIsFollowedOnlyWhereItsMakerLendsNoWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make links as other users and save as them";
    using platform::SaveRefusal;
    const struct {
        const char* name;
        uid_t saver;
        uid_t maker;
        Owner target;
        unsigned mode;
        SaveRefusal refusal;  // None where the file is saved
    } cases[] = {
        {"the superuser's save through his own link", 0, 0, {kMember, kMember}, 0640, SaveRefusal::None},
        {"the superuser's save through the link of the file's owner", 0, kMember, {kMember, kMember}, 0640,
         SaveRefusal::None},
        {"the superuser's save through another user's link to his own file", 0, kOtherMember, {0, 0}, 0640,
         SaveRefusal::LinkOfAnotherUser},
        {"the superuser's save through another user's link to a third one's file", 0, kOtherMember,
         {kMember, kMember}, 0640, SaveRefusal::LinkOfAnotherUser},
        {"a member's save through his own link", kMember, kMember, {0, kSharers}, 0660, SaveRefusal::None},
        {"a member's save through the superuser's link", kMember, 0, {0, kSharers}, 0660, SaveRefusal::None},
        {"a member's save through another member's link", kMember, kOtherMember, {0, kSharers}, 0660,
         SaveRefusal::LinkOfAnotherUser},
        {"a member's save through the link of the file's owner, who he cannot give it back to", kMember,
         kOtherMember, {kOtherMember, kSharers}, 0660, SaveRefusal::OwnerOrGroupNotKept},
    };
    for (const Writer& writer : Writers()) {
        for (const auto& item : cases) {
            if (item.saver != 0 && !writer.anyAccount)
                continue;
            SCOPED_TRACE(std::string(writer.name) + ": " + item.name);
            Prepare(writer);
            const std::string path = writer.path();
            const std::string folder = fs::path(path).parent_path().string();
            const std::string target = Elsewhere("deeper/target");
            ShareWithGroup(folder);
            ShareWithGroup(Elsewhere("deeper"));
            const testing_support::PassageTo toLink(path);
            const testing_support::PassageTo toTarget(target);
            ASSERT_TRUE(testing_support::WriteTextFile(target, writer.before));
            ASSERT_EQ(chown(target.c_str(), item.target.user, item.target.group), 0);
            ASSERT_EQ(chmod(target.c_str(), item.mode), 0);
            ASSERT_EQ(testing_support::RunAsAccount(item.maker, {kSharers},
                                                    [&] { return symlink(target.c_str(), path.c_str()) == 0 ? 0 : 1; }),
                      0);
            ASSERT_EQ(StatusOf(path).st_uid, item.maker);
            const std::set<std::string> besideLink = WithoutLocks(Names(folder));
            const std::set<std::string> besideTarget = WithoutLocks(Names(Elsewhere("deeper")));

            std::string reason;
            bool saved = false;
            if (item.saver == 0) {
                saved = writer.save(path, reason);
            } else {
                const int answer = testing_support::RunAsAccount(item.saver, {kSharers}, [&] {
                    std::string why;
                    if (writer.save(path, why))
                        return 0;
                    return item.refusal != SaveRefusal::None &&
                                   why.find(platform::SaveRefusalText(item.refusal)) != std::string::npos
                               ? 1
                               : 2;
                });
                saved = answer == 0;
                reason = answer == 1 ? platform::SaveRefusalText(item.refusal) : "answered " + std::to_string(answer);
            }
            EXPECT_EQ(LinkText(path), target) << "the link stays as its maker made it";
            if (item.refusal == SaveRefusal::None) {
                EXPECT_TRUE(saved) << reason;
                EXPECT_TRUE(Saved(writer, target));
                EXPECT_TRUE(OwnerOf(target) == (item.saver == 0 ? item.target : Owner{item.saver, kSharers}));
                EXPECT_EQ(StatusOf(target).st_mode & 07777, writer.privateFile ? 0600u : item.mode);
            } else {
                EXPECT_FALSE(saved);
                ExpectReason(writer, reason, platform::SaveRefusalText(item.refusal));
                EXPECT_EQ(testing_support::ReadTextFile(target), writer.before);
                EXPECT_TRUE(OwnerOf(target) == item.target);
                EXPECT_EQ(StatusOf(target).st_mode & 07777, item.mode);
                EXPECT_EQ(WithoutLocks(Names(folder)), besideLink);
                EXPECT_EQ(WithoutLocks(Names(Elsewhere("deeper"))), besideTarget);
            }
        }
    }
}

// A file with other names (hard links) is left as it is by every writer, which says why: a
// new file renamed in would part the names, and one written in place would let readers and a
// kill meet half of it. A symbolic link is the way to give a file a second name.
TEST_F(FileSaves, AFileWithOtherNamesIsLeftOneFileWithItsReason)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Prepare(writer);
        const std::string path = writer.path();
        const std::string second = Elsewhere("second name");
        ASSERT_TRUE(testing_support::WriteTextFile(path, writer.before));
        ASSERT_EQ(link(path.c_str(), second.c_str()), 0);

        std::string reason;
        EXPECT_FALSE(writer.save(path, reason));
        ExpectReason(writer, reason, platform::SaveRefusalText(platform::SaveRefusal::HardLinked));
        EXPECT_TRUE(platform::IsSameFile(path, second));
        EXPECT_EQ(StatusOf(path).st_nlink, 2u);
        EXPECT_EQ(testing_support::ReadTextFile(path), writer.before);
    }
}

namespace {

// The access list as getfacl shows it, without its header and the rights in effect.
std::string AccessList(const std::string& path)
{
    const std::string listing = path + ".acl";
    testing_support::RunCommand("getfacl --omit-header --no-effective --absolute-names '" + path + "' > '" + listing +
                                "' 2>&1");
    const std::string text = testing_support::ReadTextFile(listing);
    fs::remove(listing);
    return text;
}

std::string Attribute(const std::string& path, const char* name)
{
    char value[64] = {};
    const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
    return size > 0 ? std::string(value, static_cast<size_t>(size)) : std::string();
}

}  // namespace

// A file's access list and its other extended attributes stay on the file a save writes: a
// user named in the list keeps his rights, and the owning group keeps its own (the list's mask,
// which the group's mode bits show, is not taken for them). A file of private data keeps its
// list with a mask that lets no one else in. A file without a list takes none from its folder's
// default list. Checked with getfacl.
TEST_F(FileSaves, AnAccessListAndOtherAttributesStayWithTheGroupsOwnRights)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's files to other accounts";
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Prepare(writer);
        const std::string path = writer.path();
        ASSERT_TRUE(testing_support::WriteTextFile(path, writer.before));
        ASSERT_EQ(chown(path.c_str(), 0, 50), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(testing_support::RunCommand("setfacl -m u:" + std::to_string(kMember) + ":rw '" + path + "'"), 0);
        ASSERT_EQ(lsetxattr(path.c_str(), "user.origin", "kept", 4, 0), 0);
        std::string expected = AccessList(path);
        ASSERT_NE(expected.find("user:54321:rw-\ngroup::r--\nmask::rw-\n"), std::string::npos) << expected;
        if (writer.privateFile)
            expected.replace(expected.find("mask::rw-"), 9, "mask::---");

        std::string reason;
        EXPECT_TRUE(writer.save(path, reason)) << reason;
        EXPECT_TRUE(Saved(writer, path));
        EXPECT_EQ(AccessList(path), expected);
        EXPECT_EQ(Attribute(path, "user.origin"), "kept");
        EXPECT_TRUE(OwnerOf(path) == (Owner{0, 50}));
    }
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(std::string(writer.name) + " in a folder with a default list");
        Prepare(writer);
        const std::string path = writer.path();
        ASSERT_TRUE(testing_support::WriteTextFile(path, writer.before));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(testing_support::RunCommand("setfacl -d -m u:" + std::to_string(kMember) + ":rw '" +
                                              fs::path(path).parent_path().string() + "'"),
                  0);
        std::string reason;
        EXPECT_TRUE(writer.save(path, reason)) << reason;
        EXPECT_TRUE(Saved(writer, path));
        EXPECT_EQ(AccessList(path).find("user:54321"), std::string::npos) << AccessList(path);
    }
}

// Where a new file could not carry an attribute of the file it replaces (a file capability,
// which only the superuser may give), the save is refused with its reason and the file stays
// as it was.
TEST_F(FileSaves, AnAttributeANewFileCannotCarryIsRefusedWithItsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file a capability and save as another user";
    // A capability record (revision 2) that permits binding to low ports.
    const unsigned char capability[20] = {0, 0, 0, 2, 0, 4};
    for (const Writer& writer : Writers()) {
        if (!writer.anyAccount)
            continue;
        SCOPED_TRACE(writer.name);
        Prepare(writer);
        const std::string path = writer.path();
        ShareWithGroup(fs::path(path).parent_path().string());
        const testing_support::PassageTo passage(path);
        ASSERT_TRUE(testing_support::WriteTextFile(path, writer.before));
        ASSERT_EQ(chown(path.c_str(), 0, kSharers), 0);
        ASSERT_EQ(chmod(path.c_str(), 0664), 0);
        ASSERT_EQ(lsetxattr(path.c_str(), "security.capability", capability, sizeof capability, 0), 0);
        const std::string text = platform::SaveRefusalText(platform::SaveRefusal::AttributesNotKept);
        EXPECT_EQ(testing_support::RunAsAccount(kMember, {kSharers},
                                                [&] {
                                                    std::string reason;
                                                    return writer.save(path, reason) ? 1
                                                           : reason.find(text) == std::string::npos ? 2
                                                                                                     : 0;
                                                }),
                  0);
        EXPECT_EQ(testing_support::ReadTextFile(path), writer.before);
        EXPECT_EQ(Attribute(path, "security.capability").size(), sizeof capability);
    }
}

// A folder marked read-only (its mode lets no one write in it) is left as it is by every
// writer, even the superuser's, which says so, as for a file marked read-only: also where a
// link leads into such a folder.
TEST_F(FileSaves, AFileInAFolderMarkedReadOnlyIsLeftAsItIsWithItsReason)
{
    for (const Writer& writer : Writers()) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(writer.name) + (linked ? " through a link" : ""));
            Prepare(writer);
            const std::string path = writer.path();
            const std::string file = linked ? Elsewhere("deeper/target") : path;
            const std::string folder = fs::path(file).parent_path().string();
            ASSERT_TRUE(testing_support::WriteTextFile(file, writer.before));
            if (linked) {
                ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
            }
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            const std::set<std::string> names = WithoutLocks(Names(folder));

            std::string reason;
            EXPECT_FALSE(writer.save(path, reason));
            ExpectReason(writer, reason, platform::SaveRefusalText(platform::SaveRefusal::FolderMarkedReadOnly));
            EXPECT_EQ(testing_support::ReadTextFile(file), writer.before);
            EXPECT_EQ(WithoutLocks(Names(folder)), names);
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        }
    }
}
