// Saves of the files a person may have made links of, given other names, access lists or
// attributes, or marked read-only: Entrust's configuration file, the administrator's hive, a
// registry export, a certificate store and the user's hive with a window's place, each
// through its own writer.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "integration/Ini.h"
#include "platform/AtomicFile.h"
#include "platform/CertContext.h"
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
    // Says why a save failed; the certificate store gives only an error code.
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
        {"a certificate store", PropertiesFile, "order=77\n5=00\n",
         [](const std::string&, std::string& reason) {
             const auto store = platform::CCertStore::OpenSystem("MY");
             reason.clear();
             return store && store->Add(Certificate(), {}, true) != nullptr;
         },
         "", false, false, true, false, false},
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
