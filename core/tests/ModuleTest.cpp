/*
 * Checks how the module loader turns a library name into files to try and which file it loads.
 * Candidates are the absolute folders of KESTROVA_LIBRARY_PATH in order, then kBin, and the bare
 * file name only for a bound system library such as winscard. ModuleSearch copies the probe
 * library from kBin into folders under $HOME/modules and asks dladdr which file a loaded symbol
 * came from. The tests exercise both the handle functions and the CModule holder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/Module.h"
#include "core/OsHelpers.h"
#include "platform/SharedLibrary.h"
#include "testing/TempRoots.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = KESTROVA_BIN_DIR;
const std::string kProbe = "libkestrovaprobe.so";

// Copies of the probe library in folders of the test's own.
class ModuleSearch : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::string(std::getenv("HOME")) + "/modules";
        fs::create_directories(m_root);
    }

    std::string CopyProbe(const std::string& folder, const std::string& file)
    {
        const std::string target = m_root + "/" + folder;
        fs::create_directories(target);
        // overwrite_existing lets a later case replace a copy already in the folder. The folder is
        // returned, not the file, because path entries are folders.
        fs::copy_file(kBin + "/" + kProbe, target + "/" + file, fs::copy_options::overwrite_existing);
        return target;
    }

    // The file the loaded library came from.
    static std::string LoadedFrom(const CModule& module)
    {
        // dladdr maps the address of an exported symbol back to the object holding it, so
        // dli_fname is the path the loader used. An empty result means the symbol was not found.
        Dl_info info {};
        void* entry = module.Symbol("KestrovaProbeAnswer");
        if (!entry || !dladdr(entry, &info) || !info.dli_fname)
            return {};
        return info.dli_fname;
    }

    std::string m_root;
};

}  // namespace

TEST(LibraryNames, MapToTheirFilesOnThisSystem)
{
    // The ".dll" suffix matches in any case and the stem keeps its own case. winscard maps to the
    // pcsclite file whatever its case. A name already in "lib….so" form, and ".dll" with no stem,
    // pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"quilmora.dll", "libquilmora.so"},
        {"Jovrenta.DLL", "libJovrenta.so"},
        {"winscard.dll", "libpcsclite.so.1"},
        {"WinSCard.dll", "libpcsclite.so.1"},
        {"softokn3.dll", "libsoftokn3.so"},
        {"libquilmora.so", "libquilmora.so"},
        {".dll", ".dll"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(platform::LibraryFileName(name), file) << name;
}

TEST(LibraryNames, SearchOrderSkipsRelativeFoldersAndTheSystemPathForProductLibraries)
{
    // Of the five entries, the empty one, "relative" and "./here" are dropped, leaving /first and
    // /second before kBin. Only winscard adds its bare file name last, for the system loader's own
    // path. An absolute path is its own single candidate, and a relative path or an empty name
    // yields none.
    setenv("KESTROVA_LIBRARY_PATH", "/first::relative:./here:/second", 1);
    using List = std::vector<std::string>;
    EXPECT_EQ(platform::LibraryCandidates("quilmora.dll"),
        (List {"/first/libquilmora.so", "/second/libquilmora.so", kBin + "/libquilmora.so"}));
    EXPECT_EQ(platform::LibraryCandidates("winscard.dll"),
        (List {"/first/libpcsclite.so.1", "/second/libpcsclite.so.1", kBin + "/libpcsclite.so.1",
            "libpcsclite.so.1"}));
    EXPECT_EQ(platform::LibraryCandidates("/opt/modules/libtoken.so"), (List {"/opt/modules/libtoken.so"}));
    EXPECT_EQ(platform::LibraryCandidates("modules/libtoken.so"), List {});
    EXPECT_EQ(platform::LibraryCandidates(""), List {});
}

TEST_F(ModuleSearch, LibraryPathComesBeforeTheProgramFolder)
{
    const std::string first = CopyProbe("first", kProbe);
    // The "empty" folder is never created, so it has no copy and the search moves on to "first".
    setenv("KESTROVA_LIBRARY_PATH", (m_root + "/empty:" + first).c_str(), 1);
    CModule module;
    ASSERT_EQ(module.Load("kestrovaprobe.dll"), OS_OK);
    EXPECT_EQ(LoadedFrom(module), first + "/" + kProbe);

    unsetenv("KESTROVA_LIBRARY_PATH");
    CModule own;
    ASSERT_EQ(own.Load("kestrovaprobe.dll"), OS_OK);
    EXPECT_EQ(LoadedFrom(own), kBin + "/" + kProbe);
}

TEST_F(ModuleSearch, CurrentDirectoryIsNeverSearched)
{
    const std::string here = CopyProbe("here", "libonlyhere.so");
    ASSERT_EQ(chdir(here.c_str()), 0);
    // An empty variable, "." alone, "." between empty entries and the relative "here" must all be
    // skipped, even though the working directory is the folder that holds libonlyhere.so.
    for (const char* path : {"", ".", ":.:", "here"}) {
        setenv("KESTROVA_LIBRARY_PATH", path, 1);
        // The handle starts as its own address so the check below can tell that a failed load
        // wrote nothing to it.
        ModuleHandle handle = &handle;
        EXPECT_EQ(LoadModule("onlyhere.dll", &handle), OS_FAILED) << path;
        EXPECT_EQ(handle, &handle) << "the out handle stays untouched";
    }
}

TEST(Modules, SystemLibrariesComeFromTheSystemPathOnly)
{
    ModuleHandle pcsc = nullptr;
    ASSERT_EQ(LoadModule("winscard.dll", &pcsc), OS_OK);
    EXPECT_NE(GetProcAddressOf(pcsc, "SCardEstablishContext"), nullptr);
    EXPECT_EQ(FreeModule(pcsc), OS_OK);

    // libpcsclite.so is on the system path too, but is not one of the system libraries we bind.
    ModuleHandle other = nullptr;
    EXPECT_EQ(LoadModule("pcsclite.dll", &other), OS_FAILED);
}

TEST(Modules, EntriesAndFailures)
{
    ModuleHandle probe = nullptr;
    ASSERT_EQ(LoadModule("kestrovaprobe.dll", &probe), OS_OK);
    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(GetProcAddressOf(probe, "KestrovaProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddressOf(probe, "NoSuchEntry"), nullptr);
    EXPECT_EQ(FreeModule(probe), OS_OK);

    // Freeing a null handle succeeds and a lookup on one yields null. A null out pointer or a null
    // name makes LoadModule fail.
    EXPECT_EQ(FreeModule(nullptr), OS_OK);
    EXPECT_EQ(GetProcAddressOf(nullptr, "KestrovaProbeAnswer"), nullptr);
    EXPECT_EQ(LoadModule("nosuchlibrary.dll", nullptr), OS_FAILED);
    EXPECT_EQ(LoadModule(nullptr, nullptr), OS_FAILED);
}

TEST(Modules, HolderFreesAndHandsOver)
{
    CModule first;
    ASSERT_EQ(first.Load("kestrovaprobe.dll"), OS_OK);
    const auto answer = first.Entry<int (*)()>("KestrovaProbeAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    CModule second(std::move(first));
    EXPECT_FALSE(first.IsLoaded());
    EXPECT_TRUE(second.IsLoaded());
    EXPECT_EQ(first.Symbol("KestrovaProbeAnswer"), nullptr);

    EXPECT_EQ(second.Load("nosuchlibrary.dll"), OS_FAILED);
    EXPECT_FALSE(second.IsLoaded()) << "a failed load leaves nothing held";
}

// A library file that is there but cannot be loaded, whatever is wrong with it, is the one
// loaded: the search ends there with the loader's reason, and a copy in a later folder (the
// program's own) is never taken in its place. Folders without the file are passed over.
TEST_F(ModuleSearch, AFileThatIsThereButDoesNotLoadEndsTheSearchWithItsReason)
{
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"an empty file", ""},
        {"text", "not a shared object\n"},
        {"a truncated library", std::string("\x7f" "ELF\x02\x01\x01", 7)},
    };
    const std::string missing = m_root + "/missing";
    const std::string broken = m_root + "/broken";
    fs::create_directories(missing);
    fs::create_directories(broken);
    // The missing folder comes first and broken second, so both come before kBin in the search.
    setenv("KESTROVA_LIBRARY_PATH", (missing + ":" + broken).c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing_support::WriteTextFile(broken + "/" + kProbe, c.content));
        CModule module;
        ASSERT_EQ(module.Load("kestrovaprobe.dll"), OS_FAILED) << "the program folder's copy was loaded instead";
        const std::string& failure = module.Failure();
        // Failure gathers one "path: reason" entry for each file tried, the missing one included.
        // kBin has none because the search stopped at the broken copy.
        EXPECT_NE(failure.find(missing + "/" + kProbe + ": "), std::string::npos) << failure;
        EXPECT_NE(failure.find(broken + "/" + kProbe + ": "), std::string::npos) << failure;
        EXPECT_EQ(failure.find(kBin + "/" + kProbe), std::string::npos) << failure;
        EXPECT_EQ(module.File(), broken + "/" + kProbe);
    }

    CModule module;
    ASSERT_EQ(module.Load("nosuchlibrary.dll"), OS_FAILED);
    EXPECT_EQ(module.File(), "libnosuchlibrary.so") << "none found: the name looked for";
    EXPECT_NE(module.Failure().find("No such file or directory"), std::string::npos) << module.Failure();

    // With the broken copy gone, that folder is passed over like the missing one, and the same
    // holder loads kBin's copy and clears its earlier Failure.
    fs::remove(broken + "/" + kProbe);
    ASSERT_EQ(module.Load("kestrovaprobe.dll"), OS_OK);
    EXPECT_EQ(module.File(), kBin + "/" + kProbe);
    EXPECT_TRUE(module.Failure().empty());
}
