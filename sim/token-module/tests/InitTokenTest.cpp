// C_InitToken wipes the card and builds it from the active token profile; C_InitPIN sets
// the first user PIN in the security officer's session.
#include "SimFixture.h"
#include "platform/Registry.h"

using namespace harness;

namespace {

class InitToken : public SimFixture {
protected:
    // C_InitToken takes a fixed 32-byte label, so the label is padded with spaces. The PUK is
    // taken by value so its buffer can be passed as a non-const pointer.
    CK_RV Init(CK_SLOT_ID slot, std::string puk, const std::string& label)
    {
        std::string padded = Padded(label, 32);
        return Module()->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(puk.data()), puk.size(),
                                     reinterpret_cast<CK_UTF8CHAR_PTR>(padded.data()));
    }

    // Returns the raw 32 bytes including padding, so callers compare it against Padded.
    std::string Label(CK_SLOT_ID slot)
    {
        CK_TOKEN_INFO info {};
        EXPECT_EQ(Module()->C_GetTokenInfo(slot, &info), CKR_OK);
        return std::string(reinterpret_cast<char*>(info.label), 32);
    }
};

}  // namespace

TEST_F(InitToken, WipesTheTokenAndLeavesTheUserPinToBeSet)
{
    Start({"add-reader R", "create T --label Old --puk 12345678 --pin 1234 --insert R",
           "add-object T --class data --value text --label note"});
    {
        const CK_SESSION_HANDLE open = Open(0);
        // While a session is open on the slot, initialisation is refused. The session is closed
        // before the real call.
        EXPECT_EQ(Init(0, kPuk, "New label"), CKR_SESSION_EXISTS);
        ASSERT_EQ(Module()->C_CloseSession(open), CKR_OK);
    }
    ASSERT_EQ(Init(0, kPuk, "New label"), CKR_OK);
    EXPECT_EQ(Label(0), Padded("New label", 32));
    const CK_FLAGS flags = Module().TokenFlags(0);
    EXPECT_TRUE(flags & CKF_TOKEN_INITIALIZED);
    EXPECT_FALSE(flags & CKF_USER_PIN_INITIALIZED);

    const CK_SESSION_HANDLE session = Open(0);
    // An empty template matches every object visible in the session. Finding none shows the data
    // object was wiped.
    EXPECT_TRUE(Find(Module(), session, {}).empty());
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_USER_PIN_NOT_INITIALIZED);
    std::string pin = "2468";
    // The first user PIN can be set only in a session logged in as the security officer with the
    // PUK. Afterwards the new PIN logs in as user.
    EXPECT_EQ(Module()->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()),
              CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(Login(Module(), session, CKU_SO, kPuk), CKR_OK);
    ASSERT_EQ(Module()->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()), CKR_OK);
    ASSERT_EQ(Module()->C_Logout(session), CKR_OK);
    EXPECT_EQ(Login(Module(), session, CKU_USER, pin), CKR_OK);
}

// An initialised series-completion card takes only its current PUK; a card whose model
// ends in C0 and a blank card take a new one.
TEST_F(InitToken, AsksForTheCurrentPukOnlyOnAnInitialisedSeriesCompletionCard)
{
    struct Case {
        const char* token;
        const char* given;
        CK_RV result;
        CK_FLAGS soFlags;
    };
    // D at the end of the model requires the current PUK: a wrong one is refused and lowers the
    // count. A model ending in C0, or a blank card, accepts any PUK given. With one try allowed, a
    // single wrong PUK locks the officer at once.
    const Case cases[] = {
        {"create S --model 19C404000004000D --puk 12345678 --insert R", "87654321", CKR_PIN_INCORRECT,
         CKF_SO_PIN_COUNT_LOW},
        {"create S --model 19C404000004000D --puk 12345678 --insert R", kPuk, CKR_OK, 0},
        {"create S --model 19C40400000400C0 --puk 12345678 --insert R", "87654321", CKR_OK, 0},
        {"create S --blank --insert R", "87654321", CKR_OK, 0},
        {"create S --puk 12345678 --puk-tries 1 --insert R", "87654321", CKR_PIN_LOCKED, CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_LOCKED},
    };
    Start({"add-reader R"});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.token);
        ASSERT_EQ(Sim(test.token), 0);
        EXPECT_EQ(Init(0, test.given, "Label"), test.result);
        EXPECT_EQ(Module().TokenFlags(0) & (CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_LOCKED), test.soFlags);
        if (test.result == CKR_OK) {
            const CK_SESSION_HANDLE session = Open(0);
            // Logging in as officer with the PUK just given shows it became the new PUK.
            EXPECT_EQ(Login(Module(), session, CKU_SO, test.given), CKR_OK);
            ASSERT_EQ(Module()->C_CloseSession(session), CKR_OK);
        }
        // Deleting S lets the next case create a token of the same name in the same reader.
        ASSERT_EQ(Sim("delete S"), 0);
    }
}

TEST_F(InitToken, RefusesAPukOutsideTheProfilesLengths)
{
    Start({"add-reader R", "create B --blank --insert R"});
    // The built-in profile allows 4 to 15 bytes, so 3 and 16 are one step outside each end. The
    // failed attempts leave the token uninitialised.
    EXPECT_EQ(Init(0, "123", "Label"), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(Init(0, std::string(16, '1'), "Label"), CKR_PIN_LEN_RANGE);
    EXPECT_FALSE(Module().TokenFlags(0) & CKF_TOKEN_INITIALIZED);
}

namespace {

// "Active profile" names the profile with Name "Strict", which sits under the key Tight, next to a
// Loose profile it must not pick. That profile allows PUKs of 6 to 12 bytes with 5 tries and user
// PINs of 6 to 8 bytes with 4 tries. It also sets a transport PIN, the Digits policy, a signature
// PIN with 2 tries, two fingerprint slots, and public and private space.
const char kStrictProfile[] =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Profiles]\n"
    "\"Active profile\"=\"strict\"\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Profiles\\Loose]\n"
    "\"ModelID\"=\"JC44STD\"\n\"Name\"=\"Loose\"\n\"MinPinLen\"=dword:00000001\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Profiles\\Tight]\n"
    "\"ModelID\"=\"JC44STD\"\n\"Name\"=\"Strict\"\n"
    "\"MinPukLen\"=dword:00000006\n\"MaxPukLen\"=dword:0000000c\n\"MaxPukRetries\"=dword:00000005\n"
    "\"MinPinLen\"=dword:00000006\n\"MaxPinLen\"=dword:00000008\n\"MaxPinRetries\"=dword:00000004\n"
    "\"TransportPin\"=\"000000\"\n\"PinPolicy\"=\"Digits\"\n"
    "\"MinSignerPinLen\"=dword:00000006\n\"MaxSignerPinRetries\"=dword:00000002\n"
    "\"NumFingerPrints\"=dword:00000002\n\"PublicSpace\"=dword:00002000\n\"PrivateSpace\"=dword:00000400\n"
    "\"NumRsaKeys\"=dword:00000002\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Policies\\Digits]\n"
    "\"PoliciesEnabled\"=dword:00000009\n\"P1Threshold\"=dword:00000001\n\"P4IsWhiteList\"=dword:00000001\n"
    "\"P4CharList\"=hex:30,31,32,33,34,35,36,37,38,39\n";

}  // namespace

// The registry's "Active profile" decides how the card lays itself out.
TEST_F(InitToken, BuildsTheTokenFromTheActiveRegistryProfile)
{
    std::string error;
    ASSERT_EQ(platform::RegistryImportText(kStrictProfile, &error), 0u) << error;
    Start({"add-reader R", "create B --blank --insert R"});
    // 5 bytes is one below the profile's minimum PUK length of 6.
    EXPECT_EQ(Init(0, "12345", "Label"), CKR_PIN_LEN_RANGE);
    ASSERT_EQ(Init(0, "123456", "Label"), CKR_OK);

    CK_TOKEN_INFO info {};
    ASSERT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_EQ(info.ulMinPinLen, 6u);
    EXPECT_EQ(info.ulMaxPinLen, 8u);
    EXPECT_EQ(info.ulTotalPublicMemory, 0x2000u);
    EXPECT_EQ(info.ulTotalPrivateMemory, 0x400u);
    // A profile with a transport PIN leaves the user PIN set, but marked to be changed.
    EXPECT_EQ(info.flags & (CKF_USER_PIN_INITIALIZED | CKF_USER_PIN_TO_BE_CHANGED),
              CKF_USER_PIN_INITIALIZED | CKF_USER_PIN_TO_BE_CHANGED);

    const CK_SESSION_HANDLE session = Open(0);
    const auto profile = Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_PROFILE)}});
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(Read(Module(), session, profile[0], CKA_LABEL), "Strict");
    const CK_OBJECT_HANDLE user = PinObject(session, KV_PIN_KIND_USER);
    EXPECT_EQ(ReadUlong(Module(), session, user, CKA_KV_PIN_MAX_TRIES), 4u);
    EXPECT_EQ(ReadUlong(Module(), session, user, CKA_KV_PIN_TYPE), KV_PIN_TYPE_POLICY);
    EXPECT_EQ(Read(Module(), session, user, CKA_KV_POLICY_ENABLED), std::string(1, '\x09'));
    EXPECT_EQ(Read(Module(), session, user, CKA_KV_POLICY_P4_CHAR_LIST), "0123456789");
    EXPECT_EQ(Read(Module(), session, PinObject(session, KV_PIN_KIND_PUK), CKA_KV_PIN_MAX_TRIES), Ulong(5));
    const CK_OBJECT_HANDLE signature = PinObject(session, KV_PIN_KIND_SIGNATURE);
    EXPECT_EQ(ReadUlong(Module(), session, signature, CKA_KV_PIN_MAX_TRIES), 2u);
    EXPECT_EQ(Read(Module(), session, signature, CKA_KV_PIN_TO_BE_CHANGED), Bool(true));
    // Exactly the two fingerprint PINs the profile asks for exist, both uninitialised, and a third
    // kind finds no object.
    for (const CK_ULONG kind : {KV_PIN_KIND_FINGER_FIRST, KV_PIN_KIND_FINGER_FIRST + 1})
        EXPECT_EQ(Read(Module(), session, PinObject(session, kind), CKA_KV_PIN_INITIALIZED), Bool(false));
    EXPECT_EQ(PinObject(session, KV_PIN_KIND_FINGER_FIRST + 2), CK_INVALID_HANDLE);

    // The transport PIN opens the token once; the policy governs the PIN that replaces it.
    ASSERT_EQ(Login(Module(), session, CKU_USER, "000000"), CKR_OK);
    // The transport PIN is replaced under the Digits policy. The first two candidates are refused
    // and "135792" is accepted, which clears the to-be-changed flag.
    EXPECT_EQ(SetPin(session, "000000", "123456"), CKR_PIN_INVALID);
    EXPECT_EQ(SetPin(session, "000000", "13579a"), CKR_PIN_INVALID);
    EXPECT_EQ(SetPin(session, "000000", "135792"), CKR_OK);
    EXPECT_FALSE(Module().TokenFlags(0) & CKF_USER_PIN_TO_BE_CHANGED);
}

TEST_F(InitToken, UsesTheBuiltInProfileWithoutARegistryOne)
{
    Start({"add-reader R", "create B --blank --insert R"});
    ASSERT_EQ(Init(0, kPuk, "Label"), CKR_OK);
    CK_TOKEN_INFO info {};
    ASSERT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_OK);
    // Without a registry profile, the limits are 4 to 15 bytes. No user PIN is set, because no
    // transport PIN is defined, and the profile object is labelled "Default profile".
    EXPECT_EQ(info.ulMinPinLen, 4u);
    EXPECT_EQ(info.ulMaxPinLen, 15u);
    EXPECT_FALSE(info.flags & CKF_USER_PIN_INITIALIZED);
    const CK_SESSION_HANDLE session = Open(0);
    const auto profile = Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_PROFILE)}});
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(Read(Module(), session, profile[0], CKA_LABEL), "Default profile");
}
