/*
 * Runs CTokenState against a real SoftHSM2 token store. The fixture writes a SoftHSM2 config under
 * $HOME/softhsm and points SOFTHSM2_CONF at it. It links the SoftHSM2 library into a lib folder as
 * libquilmora.so, sets KESTROVA_LIBRARY_PATH to that folder and initialises one token, before
 * GetCryptokiLibrary is asked for the function list. SetUp skips when SoftHSM2 is missing or when
 * the loaded module's manufacturer is not SoftHSM. Each test refreshes a CTokenState from an
 * initialised or an uninitialised slot and checks its fields against what SoftHSM2 reports.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/CryptokiLibrary.h"
#include "core/TokenState.h"
#include "testing/TempRoots.h"

namespace {

// A fixed install path; when nothing is there, MakeTokenStore returns false and every test is
// skipped.
const char* const SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so";

// A SoftHSM2 token store of the test's own, loaded as the product's module. SoftHSM2 has none
// of the module's vendor objects, so every PIN flag must come from the token flags.
class SoftHsmTokenState : public testing::Test {
protected:
    // A store of the test's own: every test ends with its files gone.
    static bool MakeTokenStore()
    {
        if (!std::filesystem::exists(SOFTHSM_MODULE))
            return false;
        const std::string base = std::string(std::getenv("HOME")) + "/softhsm";
        std::filesystem::create_directories(base + "/tokens");
        std::filesystem::create_directories(base + "/lib");
        // slots.removable = false keeps the slots fixed in place, and the file backend keeps the
        // token store as files under tokens.
        testing_support::WriteTextFile(base + "/softhsm2.conf", "directories.tokendir = " + base +
                                                                     "/tokens\nobjectstore.backend = file\n"
                                                                     "log.level = ERROR\nslots.removable = false\n");
        setenv("SOFTHSM2_CONF", (base + "/softhsm2.conf").c_str(), 1);
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing, so a link left by an
        // earlier run is kept and setup goes on.
        std::filesystem::create_symlink(SOFTHSM_MODULE, base + "/lib/libquilmora.so", ignored);
        setenv("KESTROVA_LIBRARY_PATH", (base + "/lib").c_str(), 1);
        // --free puts the token in the first free slot; the blank-token test relies on SoftHSM2
        // then offering a further uninitialised slot.
        return testing_support::RunCommand("softhsm2-util --init-token --free --label 'Test Token' --pin 1234 "
                                              "--so-pin 12345678 >/dev/null") == 0;
    }

    void SetUp() override
    {
        if (!MakeTokenStore())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        CK_INFO info;
        functions = GetCryptokiLibrary()->GetFunctionList();
        ASSERT_EQ(functions->C_GetInfo(&info), static_cast<CK_RV>(CKR_OK));
        // manufacturerID is a fixed 32-byte field with no terminator, so only its first 7 bytes
        // are compared.
        if (std::string(reinterpret_cast<const char*>(info.manufacturerID), 7) != "SoftHSM")
            GTEST_SKIP() << "another module is loaded in this process already";
    }

    // The slot whose token is (or is not) initialised.
    CK_SLOT_ID SlotWith(bool initialised) const
    {
        // The first call, with a null buffer, only sets count; the second fills a vector of that
        // size.
        CK_ULONG count = 0;
        EXPECT_EQ(functions->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
        std::vector<CK_SLOT_ID> slots(count);
        EXPECT_EQ(functions->C_GetSlotList(CK_TRUE, slots.data(), &count), static_cast<CK_RV>(CKR_OK));
        for (const CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info;
            // A slot whose C_GetTokenInfo fails is passed over, and the first slot that matches is
            // returned.
            if (functions->C_GetTokenInfo(slot, &info) == CKR_OK &&
                ((info.flags & CKF_TOKEN_INITIALIZED) != 0) == initialised)
                return slot;
        }
        // Slot 0 is returned after the failure is recorded, so the test goes on and fails on its
        // own checks.
        ADD_FAILURE() << "no such slot";
        return 0;
    }

    CK_FUNCTION_LIST_PTR functions = nullptr;
};

TEST_F(SoftHsmTokenState, FlagsFallBackToTheTokenFlags)
{
    const CK_SLOT_ID slot = SlotWith(true);
    CTokenState state;
    state.RefreshFromSlot(slot);
    EXPECT_EQ(state.state, TOKEN_STATE_OPERATIONAL);
    EXPECT_EQ(state.slotId, slot);
    EXPECT_EQ(state.labelText, "Test Token");
    EXPECT_TRUE(state.valid);
    // With no vendor PIN objects to read, no user PIN or PUK details exist, and a fingerprint or
    // signature PIN is never reported.
    EXPECT_FALSE(state.userPinInfoRead);
    EXPECT_FALSE(state.userPin.has_value());
    EXPECT_FALSE(state.puk.has_value());
    EXPECT_FALSE(state.hasSignaturePin);
    EXPECT_FALSE(state.hasFingerprints);
    EXPECT_TRUE(state.tokenInitialised);
    // These flags come only from the token's flags: SoftHSM2 reports the user PIN set up, login
    // required and no lock.
    EXPECT_TRUE(state.userPinInitialised);
    EXPECT_TRUE(state.loginRequired);
    EXPECT_FALSE(state.userPinLocked);
    EXPECT_FALSE(state.transportPin);
    EXPECT_TRUE(state.pinUsable);
    EXPECT_TRUE(state.pukUsable);
    EXPECT_FALSE(state.locked);
    EXPECT_FALSE(state.hasPinPolicy);
    EXPECT_EQ(state.cardModelName, "Unknown card model or legacy card");
    EXPECT_EQ(state.profileName, "");
    EXPECT_EQ(state.GetPinDaysLeft(), PIN_DAYS_UNLIMITED);
    // SoftHSM2's serial fills all 16 bytes of its field, with no terminator.
    EXPECT_EQ(state.rawSerial.GetSize(), 16u);
    EXPECT_EQ(state.serialText.length(), 16u);
    // The text is built from exactly 16 bytes, not up to a terminator, so it must match the raw
    // serial byte for byte.
    EXPECT_EQ(state.serialText, wxString(reinterpret_cast<const char*>(state.rawSerial.Data()), 16));
    CK_MECHANISM_INFO rsa;
    // The key-size limits must equal what the module reports for CKM_RSA_PKCS in the same slot.
    ASSERT_EQ(functions->C_GetMechanismInfo(slot, CKM_RSA_PKCS, &rsa), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(state.rsaMinKeySize, rsa.ulMinKeySize);
    EXPECT_EQ(state.rsaMaxKeySize, rsa.ulMaxKeySize);

    CPinInfo user;
    // Reading the user PIN info directly fails on this token, in line with userPinInfoRead being
    // false above.
    EXPECT_FALSE(user.ReadFromToken(slot, KV_PIN_KIND_USER));
}

TEST_F(SoftHsmTokenState, TheFreeSlotHoldsABlankToken)
{
    CTokenState state;
    state.RefreshFromSlot(SlotWith(false));
    EXPECT_EQ(state.state, TOKEN_STATE_BLANK);
    // The label is expected as the text "Blank Token" for an uninitialised slot.
    EXPECT_EQ(state.labelText, "Blank Token");
    EXPECT_FALSE(state.tokenInitialised);
}

}  // namespace
