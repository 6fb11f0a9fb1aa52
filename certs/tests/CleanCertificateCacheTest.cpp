/*
 * Tests CleanCertificateCache against a registry seeded with cache keys for the current user and
 * for the default user. Each test points KESTROVA_LIBRARY_PATH at one client-library folder and
 * calls the cleaner. It then checks the outcome and code, which Cache keys remain, and the exact
 * call log read from sim/client-library.log under the machine root. The cases cover the registry
 * fallback when no library loads, a library that cleans only the current user's cache, incomplete
 * and failing libraries, a library initialised beforehand, read-only hive files, and
 * DeleteRegistryTree stopping partway.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <p11-kit/pkcs11.h>

#include "certs/CertificateCache.h"
#include "certs/RegistryTree.h"
#include "core/Module.h"
#include "platform/Paths.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

namespace {

using registry_test::DefaultHiveFile;
using registry_test::UserHiveFile;
using testing_support::ReadTextFile;

// The two cache keys in .reg syntax, used only to build the Seed text; both end in the same
// product path as kUserProduct.
const std::string kCurrentUserCache = "HKEY_CURRENT_USER\\Software\\Holvenar\\Kestrova\\2.0\\Cache";
const std::string kDefaultUserCache = "HKEY_USERS\\.DEFAULT\\Software\\Holvenar\\Kestrova\\2.0\\Cache";
// The product path relative to a root hive, for KeyExists; appending "\\Cache" gives the key the
// cleaner removes.
const wxString kUserProduct = "Software\\Holvenar\\Kestrova\\2.0";

// One folder per library variant under KESTROVA_BIN_DIR; the tests use "absent", "broken",
// "complete" and the names in kLibraryCases.
std::string ClientLibraryFolder(const std::string& variant)
{
    return std::string(KESTROVA_BIN_DIR) + "/client-library/" + variant;
}

// Presence is judged only by whether a read-only open succeeds, so any open failure, not just a
// missing key, reads as false.
bool KeyExists(HKEY root, const wxString& path)
{
    HKEY key = nullptr;
    if (OpenRegistryKey(root, path, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    CloseRegistryKey(key);
    return true;
}

// The tests compare this text exactly, one line per call with its result in decimal, so both call
// order and results count.
std::string CallLog()
{
    return ReadTextFile(platform::MachineRoot() + "/sim/client-library.log");
}

// Both users' caches, with keys nested a few levels deep and values on the way.
class CacheCleaningTest : public registry_test::RegistryTest {
protected:
    // Makes the sim folder first so the call log has somewhere to go. The seed nests Tokens\A\B\C
    // three levels under the current user's Cache with a DWORD on the way. It gives the default
    // user a string value under Tokens\X, and adds a sibling Windows key that must outlive the
    // cleaning.
    void SetUp() override
    {
        RegistryTest::SetUp();
        std::filesystem::create_directories(platform::MachineRoot() + "/sim");
        Seed("Windows Registry Editor Version 5.00\n\n"
             "[" + kCurrentUserCache + "\\AboutToExpireCertificates\\0123456789ABCDEF0123456789ABCDEF01234567]\n"
             "[" + kCurrentUserCache + "\\Tokens\\A\\B\\C]\n\"Value\"=dword:00000001\n"
             "[" + kDefaultUserCache + "\\Tokens\\X]\n\"Value\"=\"text\"\n"
             "[HKEY_CURRENT_USER\\Software\\Holvenar\\Kestrova\\2.0\\Windows]\n\"wininfo/Varnholt/x\"=dword:00000010\n");
    }

    // Overwrites any earlier value; the variable stays set for later tests in the same process
    // until another call replaces it.
    static void UseLibraryFolder(const std::string& folder)
    {
        setenv("KESTROVA_LIBRARY_PATH", folder.c_str(), 1);
    }

    static bool CurrentUserCacheLeft() { return KeyExists(HKEY_CURRENT_USER, kUserProduct + "\\Cache"); }
    static bool DefaultUserCacheLeft() { return KeyExists(HKEY_USERS, ".DEFAULT\\" + kUserProduct + "\\Cache"); }
};

TEST_F(CacheCleaningTest, WithoutTheLibraryBothUsersCachesGoAndNothingElse)
{
    UseLibraryFolder(ClientLibraryFolder("absent"));
    const CacheCleaning result = CleanCertificateCache();
    EXPECT_EQ(result.outcome, CacheCleaning::CLEANED);
    EXPECT_FALSE(CurrentUserCacheLeft());
    EXPECT_FALSE(DefaultUserCacheLeft());
    // The sibling Windows key and the default user's product key survive: only the Cache subtrees
    // are removed.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserProduct + "\\Windows"));
    EXPECT_TRUE(KeyExists(HKEY_USERS, ".DEFAULT\\" + kUserProduct));
}

TEST_F(CacheCleaningTest, MissingCacheKeysCountAsCleaned)
{
    // With the hives gone neither Cache key exists, and the cleaner still reports CLEANED.
    RemoveHives();
    UseLibraryFolder(ClientLibraryFolder("absent"));
    EXPECT_EQ(CleanCertificateCache().outcome, CacheCleaning::CLEANED);
}

TEST_F(CacheCleaningTest, TheCompleteLibraryCleansAndIsFinalisedAfterward)
{
    UseLibraryFolder(ClientLibraryFolder("complete"));
    const CacheCleaning result = CleanCertificateCache();
    EXPECT_EQ(result.outcome, CacheCleaning::CLEANED);
    EXPECT_FALSE(CurrentUserCacheLeft());
    // The library cleans only the current user's cache: the fallback did not run.
    EXPECT_TRUE(DefaultUserCacheLeft());
    // Initialisation precedes the clean, and C_Finalize follows a successful clean.
    EXPECT_EQ(CallLog(), "C_GetFunctionList 0\nC_Initialize 0\nDVL_CleanCertificateCache 0\nC_Finalize 0\n");
}

// One library variant per row: code is the expected CacheCleaning::code and log the exact expected
// call log.
struct LibraryCase {
    const char* name;
    const char* variant;
    const char* variable;  // an environment switch of the stand-in, or null
    CacheCleaning::Outcome outcome;
    unsigned long code;
    const char* log;
};

class CacheLibraryVariantTest : public CacheCleaningTest, public testing::WithParamInterface<LibraryCase> {};

TEST_P(CacheLibraryVariantTest, AFailureIsReportedAndTheFallbackDoesNotRun)
{
    const LibraryCase& test = GetParam();
    UseLibraryFolder(ClientLibraryFolder(test.variant));
    // 0x30 is 48 in decimal, the result the log lines show. The variable is unset straight after
    // the call so the next row starts without it.
    if (test.variable != nullptr)
        setenv(test.variable, "0x30", 1);
    const CacheCleaning result = CleanCertificateCache();
    if (test.variable != nullptr)
        unsetenv(test.variable);
    EXPECT_EQ(result.outcome, test.outcome);
    EXPECT_EQ(result.code, test.code);
    // In every row both caches remain: once a library is found but incomplete or failing, the
    // registry fallback does not run.
    EXPECT_TRUE(CurrentUserCacheLeft());
    EXPECT_TRUE(DefaultUserCacheLeft());
    EXPECT_EQ(CallLog(), test.log);
}

// Rows missing an entry point fail before any call, so their log is empty. The null-list rows stop
// right after C_GetFunctionList. A failed clean still ends with C_Finalize.
const LibraryCase kLibraryCases[] = {
    {"WithoutClean", "without-clean", nullptr, CacheCleaning::LIBRARY_INCOMPLETE, 0, ""},
    {"WithoutFunctionList", "without-function-list", nullptr, CacheCleaning::LIBRARY_INCOMPLETE, 0, ""},
    {"NullList", "null-list", nullptr, CacheCleaning::LIBRARY_INCOMPLETE, 0, "C_GetFunctionList 0\n"},
    {"NullInitialize", "null-initialize", nullptr, CacheCleaning::LIBRARY_INCOMPLETE, 0, "C_GetFunctionList 0\n"},
    // A failed initialisation is never followed by C_Finalize.
    {"FailingInitialise", "complete", "KESTROVA_CLIENT_INITIALIZE_RESULT", CacheCleaning::INITIALISE_FAILED, 0x30,
     "C_GetFunctionList 0\nC_Initialize 48\n"},
    {"FailingClean", "complete", "KESTROVA_CLIENT_CLEAN_RESULT", CacheCleaning::CLEAN_FAILED, 0x30,
     "C_GetFunctionList 0\nC_Initialize 0\nDVL_CleanCertificateCache 48\nC_Finalize 0\n"},
};

// Names each instance after the row's name field, e.g.
// Variants/CacheLibraryVariantTest.AFailureIsReportedAndTheFallbackDoesNotRun/WithoutClean.
INSTANTIATE_TEST_SUITE_P(Variants, CacheLibraryVariantTest, testing::ValuesIn(kLibraryCases),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// A library that does not load is treated like no library: the fallback clears both users' caches.
TEST_F(CacheCleaningTest, AFileThatDoesNotLoadFallsBackToTheRegistry)
{
    UseLibraryFolder(ClientLibraryFolder("broken"));
    EXPECT_EQ(CleanCertificateCache().outcome, CacheCleaning::CLEANED);
    EXPECT_FALSE(CurrentUserCacheLeft());
    EXPECT_FALSE(DefaultUserCacheLeft());
}

// The complete library is copied into a folder made current, while the path variable points at
// "absent". The empty log shows the copy was never called, and the default user's cache going
// shows the fallback ran.
TEST_F(CacheCleaningTest, ACopyInTheCurrentFolderIsNeverLoaded)
{
    const std::string folder = platform::MachineRoot() + "/cwd";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ClientLibraryFolder("complete") + "/libravavorered.so", folder + "/libravavorered.so");
    const std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    UseLibraryFolder(ClientLibraryFolder("absent"));
    const CacheCleaning result = CleanCertificateCache();
    // The old folder is restored before any expectation, so the remaining tests run from it
    // whatever the result.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(result.outcome, CacheCleaning::CLEANED);
    EXPECT_EQ(CallLog(), "");
    EXPECT_FALSE(DefaultUserCacheLeft());
}

TEST_F(CacheCleaningTest, ALibraryInitialisedAlreadyIsLeftInitialised)
{
    // When the library is one the program initialised for itself (both names may lead to one
    // file), finalising it would pull it from under the rest of the program.
    UseLibraryFolder(ClientLibraryFolder("complete"));
    // The test loads and initialises the library itself before cleaning.
    CModule library;
    ASSERT_EQ(library.Load("ravavorered.dll"), OS_OK);
    CK_FUNCTION_LIST_PTR functions = nullptr;
    ASSERT_EQ(library.Entry<CK_C_GetFunctionList>("C_GetFunctionList")(&functions), CKR_OK);
    ASSERT_EQ(functions->C_Initialize(nullptr), CKR_OK);

    EXPECT_EQ(CleanCertificateCache().outcome, CacheCleaning::CLEANED);
    EXPECT_FALSE(CurrentUserCacheLeft());
    EXPECT_EQ(functions->C_Finalize(nullptr), CKR_OK) << "still initialised";
    // The cleaner's C_Initialize returns 401 (0x191, CKR_CRYPTOKI_ALREADY_INITIALIZED in PKCS#11).
    // The closing C_Finalize 0 is the test's own call, which succeeds only because the cleaner did
    // not finalise.
    EXPECT_EQ(CallLog(), "C_GetFunctionList 0\nC_Initialize 0\nC_GetFunctionList 0\nC_Initialize 401\n"
                         "DVL_CleanCertificateCache 0\nC_Finalize 0\n");
}

TEST_F(CacheCleaningTest, ADefaultUserHiveThatMayNotBeChangedIsLeftAlone)
{
    // A read-only default hive leaves that cache in place, yet the outcome is still CLEANED: only
    // the current user's cache decides success.
    ASSERT_EQ(chmod(DefaultHiveFile().c_str(), 0444), 0);
    UseLibraryFolder(ClientLibraryFolder("absent"));
    const CacheCleaning result = CleanCertificateCache();
    chmod(DefaultHiveFile().c_str(), 0600);
    EXPECT_EQ(result.outcome, CacheCleaning::CLEANED);
    EXPECT_FALSE(CurrentUserCacheLeft());
    EXPECT_TRUE(DefaultUserCacheLeft());
}

TEST_F(CacheCleaningTest, ACurrentUserCacheThatCannotBeRemovedIsAFailure)
{
    // If the current user's cache cannot be removed, the outcome is KEYS_LEFT.
    ASSERT_EQ(chmod(UserHiveFile().c_str(), 0444), 0);
    UseLibraryFolder(ClientLibraryFolder("absent"));
    const CacheCleaning result = CleanCertificateCache();
    chmod(UserHiveFile().c_str(), 0600);
    EXPECT_EQ(result.outcome, CacheCleaning::KEYS_LEFT);
    EXPECT_TRUE(CurrentUserCacheLeft());
}

TEST_F(CacheCleaningTest, TreeDeletionStopsAtAKeyThatCannotBeDeleted)
{
    HKEY product = nullptr;
    ASSERT_EQ(OpenRegistryKey(HKEY_CURRENT_USER, kUserProduct, KEY_READ, &product), ERROR_SUCCESS);
    ASSERT_EQ(chmod(UserHiveFile().c_str(), 0444), 0);
    // Deletion fails on a read-only hive, and the deepest key is still there afterwards.
    EXPECT_FALSE(DeleteRegistryTree(product, "Cache"));
    chmod(UserHiveFile().c_str(), 0600);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserProduct + "\\Cache\\Tokens\\A\\B\\C"));
    // Once the hive is writable again, the same call deletes the whole tree. A third call on the
    // now missing key also returns true.
    EXPECT_TRUE(DeleteRegistryTree(product, "Cache"));
    EXPECT_FALSE(CurrentUserCacheLeft());
    EXPECT_TRUE(DeleteRegistryTree(product, "Cache"));
    CloseRegistryKey(product);
}

}  // namespace
