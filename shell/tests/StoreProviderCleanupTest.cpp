/*
 * Runs the command-line mode that removes the token certificate store provider against a seeded
 * registry. It checks that the mode succeeds without any message, that a second run succeeds the
 * same way, and that a hive write that fails shows an error box naming its reason and makes the
 * mode return 1. SetUp resets the feature registry, registers the cleanup feature and seeds the
 * keys. RunMode invokes the mode on a fresh application object. UserStoreLeft tells whether the
 * user's physical-store key still opens.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <wx/stattext.h>

#include "core/RegistryHelpers.h"
#include "platform/CertStoreProvider.h"
#include "shell/CommandLineModes.h"
#include "shell/FeatureRegistry.h"
#include "shell/MessageDialog.h"
#include "shell/StoreProviderCleanup.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/RegistryFixture.h"
#include "testing/WriteFailures.h"

using namespace testing_support;
using namespace app_test;

namespace {

const wxString kPhysicalStore(platform::kTokenPhysicalStoreKey);

class StoreProviderCleanupTest : public GuiTest {
protected:
    void SetUp() override
    {
        CFeatureRegistry::Instance().Clear();
        RegisterStoreProviderCleanup(CFeatureRegistry::Instance());
        // These keys are what the first test asserts present before the run: both physical-store
        // keys and the provider's OID entry.
        SeedMachineHive("[HKEY_CURRENT_USER\\" + kPhysicalStore.ToStdString() + "]\n\n[HKEY_LOCAL_MACHINE\\" +
                        kPhysicalStore.ToStdString() + "]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\\OID\\"
                        "EncodingType 0\\CertDllOpenStoreProv\\kvMYProv]\n");
    }
    void TearDown() override { CFeatureRegistry::Instance().Clear(); }

    static int RunMode()
    {
        TrevaloUnderTest app;
        wxArrayString arguments;
        arguments.Add("trevalo");
        arguments.Add("CleanupSprov");
        return RunCommandLineMode(*app.operator->(), CommandLineMode::CleanupStoreProvider, arguments);
    }

    static bool UserStoreLeft()
    {
        HKEY key = nullptr;
        // Any failure to open, not only a missing key, counts as the key being gone.
        if (OpenRegistryKey(HKEY_CURRENT_USER, kPhysicalStore, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return false;
        CloseRegistryKey(key);
        return true;
    }
};

TEST_F(StoreProviderCleanupTest, UnregistersEverythingWithoutAWord)
{
    ASSERT_TRUE(UserStoreLeft());
    ASSERT_TRUE(platform::IsStoreProviderRegistered(platform::kTokenStoreProvider));
    EXPECT_EQ(RunMode(), 0);
    EXPECT_FALSE(UserStoreLeft());
    EXPECT_FALSE(platform::IsStoreProviderRegistered(platform::kTokenStoreProvider));
    // Run again, with nothing left to remove, it is just as quiet.
    EXPECT_EQ(RunMode(), 0);
}

// The user's part that cannot be removed is told in a box that names why, and the mode fails.
TEST_F(StoreProviderCleanupTest, ARemovalThatCannotBeSavedIsToldWithItsReason)
{
    const std::string hive = registry_test::UserHiveFile();
    // Each item names one way of making writes to the user hive fail and the reason text the box
    // should show. SetUp is rerun so that every item starts from the seeded keys.
    for (const WriteFailure& item : HiveWriteFailures(hive, 64)) {
        SetUp();
        wxString told;
        {
            // The limit ends with this scope, so writes work again before the checks and the next
            // item.
            const std::unique_ptr<WriteLimit> limit = item.force();
            // The handler keeps the text of the box's first static text and answers OK.
            wxTEST_DIALOG(EXPECT_EQ(RunMode(), 1), ExpectDialog<CMessageDialog>([&told](CMessageDialog& box) {
                              EXPECT_EQ(box.GetTitle(), "Error");
                              told = UnwrappedText(*FindControls<wxStaticText>(&box).front());
                              return wxID_OK;
                          }));
        }
        // Removes the hive's lock file so that the next item can write.
        std::filesystem::remove(hive + ".lock");
        EXPECT_NE(told.Find("could not be unregistered"), wxNOT_FOUND) << item.name << ": " << told;
        EXPECT_NE(told.Find(item.why), wxNOT_FOUND) << item.name << ": " << told;
        // A failed removal leaves the user's key in place.
        EXPECT_TRUE(UserStoreLeft()) << item.name;
    }
}

}  // namespace
