// Saves of the files a person may have made links of, or marked read-only: Entrust's
// configuration file, the administrator's hive and a registry export, each through its own
// writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "integration/Ini.h"
#include "platform/AtomicFile.h"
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
};

const char kHiveHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

std::string RegistryReason(uint32_t result)
{
    return platform::RegistryFailureDetail(result);
}

std::vector<Writer> Writers()
{
    const std::string home = std::getenv("HOME");
    return {
        {"Entrust.ini", [home] { return home + "/saves/Entrust.ini"; }, "[Entrust Settings]\r\nUser=me\r\n",
         [](const std::string& path, std::string& reason) {
             CIni ini(wxString::FromUTF8(path));
             const bool written = ini.Write("Entrust Settings", "CryptokiLibraryNT", "linked.so");
             reason = ini.Problem().utf8_string();
             return written;
         },
         "linked.so", true},
        {"the administrator's hive", MachineHiveFile, kHiveHeader,
         [](const std::string&, std::string& reason) {
             platform::RegHandle key = nullptr;
             uint32_t result = platform::RegistryCreateKey(platform::kRegistryMachineRoot, L"SOFTWARE\\Linked", kAll,
                                                           &key, nullptr);
             reason = RegistryReason(result);
             platform::RegistryCloseKey(key);
             return result == 0;
         },
         "Linked"},
        {"a registry export", [home] { return home + "/saves/export.reg"; }, kHiveHeader,
         [](const std::string& path, std::string& reason) {
             const uint32_t result =
                 platform::RegistryExportFile(L"HKCU\\Software\\Exported", platform::RegFileFormat::Version5, path);
             reason = RegistryReason(result);
             return result == 0;
         },
         "Exported"},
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

    // Empty hives, a key to export, and what stood at the writer's place removed.
    static void Prepare(const Writer& writer)
    {
        Reset();
        RemoveHives();
        Seed(std::string(kHiveHeader) + "[HKEY_CURRENT_USER\\Software\\Exported]\r\n\"v\"=dword:00000001\r\n\r\n");
        fs::create_directories(fs::path(writer.path()).parent_path());
        fs::remove(writer.path());
    }

    static std::string Elsewhere(const std::string& name) { return std::string(std::getenv("HOME")) + "/elsewhere/" + name; }
};

}  // namespace

// A link a person put at a file's place stays a link: the file it leads to is saved, in its
// own folder, keeping its owner, group and mode.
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
                EXPECT_EQ(saved.st_mode & 07777, 0640u);
                EXPECT_NE(testing_support::ReadTextFile(target).find(writer.mark), std::string::npos);
                EXPECT_EQ(Names(Elsewhere("deeper")), besideTarget) << "no temporary is left beside the target";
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
         platform::SaveRefusal::TooManyLinks, "it cannot be read (Too many levels of symbolic links)"},
        {"a chain of 41 links",
         [&](const std::string& path) {
             ASSERT_TRUE(testing_support::WriteTextFile(Elsewhere("link0"), kHiveHeader));
             for (int i = 1; i <= 40; ++i) {
                 ASSERT_EQ(symlink(("link" + std::to_string(i - 1)).c_str(), Elsewhere("link" + std::to_string(i)).c_str()), 0);
             }
             ASSERT_EQ(symlink(Elsewhere("link40").c_str(), path.c_str()), 0);
         },
         platform::SaveRefusal::TooManyLinks, "it cannot be read (Too many levels of symbolic links)"},
    };
    for (const Writer& writer : Writers()) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(writer.name) + " through " + shape.name);
            Prepare(writer);
            const std::string path = writer.path();
            shape.link(path);
            const std::string linkText = LinkText(path);
            const std::string folder = fs::path(path).parent_path().string();
            std::set<std::string> beside = Names(folder);
            beside.erase("HKLM.reg.lock");
            const std::set<std::string> elsewhere = Names(Elsewhere(""));

            std::string reason;
            EXPECT_FALSE(writer.save(path, reason));
            const std::string expected = writer.readsFirst && shape.unreadable ? shape.unreadable
                                                                               : platform::SaveRefusalText(shape.refusal);
            EXPECT_NE(reason.find(expected), std::string::npos) << reason;
            EXPECT_EQ(LinkText(path), linkText);
            std::set<std::string> after = Names(folder);
            after.erase("HKLM.reg.lock");
            EXPECT_EQ(after, beside);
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
            EXPECT_NE(reason.find(platform::SaveRefusalText(platform::SaveRefusal::MarkedReadOnly)), std::string::npos)
                << reason;
            EXPECT_EQ(testing_support::ReadTextFile(file), writer.before);
            EXPECT_EQ(StatusOf(file).st_mode & 07777, 0444u);
            EXPECT_EQ(fs::is_symlink(path), linked);
        }
    }
}
