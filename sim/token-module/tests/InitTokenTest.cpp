// C_InitToken wipes the card and builds it from the active token profile; C_InitPIN sets
// the first user PIN in the security officer's session.
#include "SimFixture.h"

using namespace harness;

namespace {

class InitToken : public SimFixture {
protected:
    CK_RV Init(CK_SLOT_ID slot, std::string puk, const std::string& label)
    {
        std::string padded = Padded(label, 32);
        return Module()->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(puk.data()), puk.size(),
                                     reinterpret_cast<CK_UTF8CHAR_PTR>(padded.data()));
    }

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
        EXPECT_EQ(Init(0, kPuk, "New label"), CKR_SESSION_EXISTS);
        ASSERT_EQ(Module()->C_CloseSession(open), CKR_OK);
    }
    ASSERT_EQ(Init(0, kPuk, "New label"), CKR_OK);
    EXPECT_EQ(Label(0), Padded("New label", 32));
    const CK_FLAGS flags = Module().TokenFlags(0);
    EXPECT_TRUE(flags & CKF_TOKEN_INITIALIZED);
    EXPECT_FALSE(flags & CKF_USER_PIN_INITIALIZED);

    const CK_SESSION_HANDLE session = Open(0);
    EXPECT_TRUE(Find(Module(), session, {}).empty());
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_USER_PIN_NOT_INITIALIZED);
    std::string pin = "2468";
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
            EXPECT_EQ(Login(Module(), session, CKU_SO, test.given), CKR_OK);
            ASSERT_EQ(Module()->C_CloseSession(session), CKR_OK);
        }
        ASSERT_EQ(Sim("delete S"), 0);
    }
}

TEST_F(InitToken, RefusesAPukOutsideTheProfilesLengths)
{
    Start({"add-reader R", "create B --blank --insert R"});
    EXPECT_EQ(Init(0, "123", "Label"), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(Init(0, std::string(16, '1'), "Label"), CKR_PIN_LEN_RANGE);
    EXPECT_FALSE(Module().TokenFlags(0) & CKF_TOKEN_INITIALIZED);
}
