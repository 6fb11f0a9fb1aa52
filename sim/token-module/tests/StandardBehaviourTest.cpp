// Behaviour every PKCS #11 module shares, run against the simulated module and against
// SoftHSM2 alike: where the two differ, the simulated module is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ModuleHarness.h"

using namespace harness;

namespace {

// Both backends are set up with this label, and SetUp finds the slot by it, so neither backend
// needs a fixed slot number.
const std::string kLabel = "Standard token";

enum class Backend { Simulated, SoftHsm };

// Names each instantiation by its backend, so a failure shows which module failed.
std::string BackendName(const testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Simulated ? "Simulated" : "SoftHsm2";
}

class StandardBehaviour : public testing::TestWithParam<Backend> {
protected:
    // Each backend is first given one token labelled kLabel; the module is then loaded, checked
    // for a successful load and initialisation, and m_slot is found by label.
    void SetUp() override
    {
        if (GetParam() == Backend::Simulated) {
            // The simulated token goes into the second reader, so finding the slot by label is not
            // just taking the first slot.
            ASSERT_EQ(Sim("add-reader 'Reader A'"), 0);
            ASSERT_EQ(Sim("add-reader 'Reader B'"), 0);
            // The label is quoted because it holds a space. Five tries leave room for the one
            // wrong PIN that CountsWrongPinsUntilTheRightOne spends.
            ASSERT_EQ(Sim("create S1 --label '" + kLabel + "' --puk " + kPuk + " --pin " + kPin +
                          " --pin-tries 5 --insert 'Reader B'"),
                      0);
            m_module = std::make_unique<CLoadedModule>(kSimModule);
        } else {
            ASSERT_TRUE(PrepareSoftHsm(kLabel));
            m_module = std::make_unique<CLoadedModule>(kSoftHsmModule);
        }
        ASSERT_TRUE(m_module->Loaded());
        ASSERT_EQ(m_module->InitializeResult(), CKR_OK);
        ASSERT_TRUE(m_module->FindSlot(kLabel, m_slot));
    }

    // Read-write by default; pass CKF_SERIAL_SESSION alone for a read-only session.
    CK_SESSION_HANDLE Open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION)
    {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_EQ(Module()->C_OpenSession(m_slot, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    // expected lets a test check a refused creation with the same helper. The value is "value of "
    // plus the label, so for "probe" it is 14 bytes long.
    CK_OBJECT_HANDLE CreateData(CK_SESSION_HANDLE session, const std::string& label, bool isPrivate,
                                CK_RV expected = CKR_OK)
    {
        std::vector<Attribute> attributes = {{CKA_CLASS, Ulong(CKO_DATA)},      {CKA_TOKEN, Bool(true)},
                                             {CKA_PRIVATE, Bool(isPrivate)},   {CKA_LABEL, label},
                                             {CKA_VALUE, "value of " + label}};
        auto created = Template(attributes);
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        EXPECT_EQ(Module()->C_CreateObject(session, created.data(), created.size(), &object), expected);
        return object;
    }

    // Sorted so that comparisons do not depend on the order in which Find returns the objects.
    std::vector<std::string> DataLabels(CK_SESSION_HANDLE session)
    {
        std::vector<std::string> labels;
        for (const auto object : Find(Module(), session, {{CKA_CLASS, Ulong(CKO_DATA)}}))
            labels.push_back(Read(Module(), session, object, CKA_LABEL));
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    const CLoadedModule& Module() const { return *m_module; }

    std::unique_ptr<CLoadedModule> m_module;
    // Filled in by FindSlot in SetUp.
    CK_SLOT_ID m_slot = 0;
};

}  // namespace

TEST_P(StandardBehaviour, ListsSlotsWithTheLengthProbe)
{
    CK_ULONG count = 0;
    // A null list only reports how many slots there are.
    ASSERT_EQ(Module()->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    ASSERT_GE(count, 1u);
    std::vector<CK_SLOT_ID> slots(count);
    // A real buffer with a count of zero must be refused, and the module must still write back the
    // count it needs.
    CK_ULONG tooFew = 0;
    EXPECT_EQ(Module()->C_GetSlotList(CK_TRUE, slots.data(), &tooFew), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooFew, count);
    ASSERT_EQ(Module()->C_GetSlotList(CK_TRUE, slots.data(), &count), CKR_OK);
    EXPECT_NE(std::find(slots.begin(), slots.end(), m_slot), slots.end());

    CK_SLOT_INFO slot {};
    ASSERT_EQ(Module()->C_GetSlotInfo(m_slot, &slot), CKR_OK);
    EXPECT_TRUE(slot.flags & CKF_TOKEN_PRESENT);
    // An ID that the test expects neither backend to have.
    EXPECT_EQ(Module()->C_GetSlotInfo(0x7FFF, &slot), CKR_SLOT_ID_INVALID);
}

TEST_P(StandardBehaviour, ReportsTokenInformation)
{
    CK_TOKEN_INFO info {};
    ASSERT_EQ(Module()->C_GetTokenInfo(m_slot, &info), CKR_OK);
    // The token label is a fixed 32-byte field padded with blanks and not terminated, so it is
    // compared in full against the padded label.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 32), Padded(kLabel, 32));
    const CK_FLAGS expected = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
    EXPECT_EQ(info.flags & expected, expected);
    // A four-character PIN must lie within the token's allowed length range.
    EXPECT_LE(info.ulMinPinLen, 4u);
    EXPECT_GE(info.ulMaxPinLen, 4u);

    CK_MECHANISM_INFO rsa {};
    ASSERT_EQ(Module()->C_GetMechanismInfo(m_slot, CKM_RSA_PKCS, &rsa), CKR_OK);
    // Key sizes differ between the backends, so only their order is checked.
    EXPECT_LE(rsa.ulMinKeySize, rsa.ulMaxKeySize);
}

TEST_P(StandardBehaviour, CountsWrongPinsUntilTheRightOne)
{
    const CK_SESSION_HANDLE session = Open(CKF_SERIAL_SESSION);
    // One wrong PIN sets the low-count flag, and the right PIN clears it again.
    EXPECT_EQ(Login(Module(), session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
    EXPECT_TRUE(Module().TokenFlags(m_slot) & CKF_USER_PIN_COUNT_LOW);
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    EXPECT_FALSE(Module().TokenFlags(m_slot) & CKF_USER_PIN_COUNT_LOW);
    // A second login of the same user on the token is refused, not repeated.
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_USER_ALREADY_LOGGED_IN);
    EXPECT_EQ(Module()->C_Logout(session), CKR_OK);
}

TEST_P(StandardBehaviour, SessionStatesFollowTheLogin)
{
    const CK_SESSION_HANDLE readOnly = Open(CKF_SERIAL_SESSION);
    const CK_SESSION_HANDLE readWrite = Open();
    CK_SESSION_INFO info {};
    ASSERT_EQ(Module()->C_GetSessionInfo(readOnly, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(info.slotID, m_slot);
    // An SO login is refused while any read-only session is open on the token, here readOnly.
    EXPECT_EQ(Login(Module(), readWrite, CKU_SO, kPuk), CKR_SESSION_READ_ONLY_EXISTS);
    ASSERT_EQ(Login(Module(), readWrite, CKU_USER, kPin), CKR_OK);
    // Login state belongs to the token, so the read-only session also shows user functions.
    ASSERT_EQ(Module()->C_GetSessionInfo(readOnly, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RO_USER_FUNCTIONS);
    ASSERT_EQ(Module()->C_GetSessionInfo(readWrite, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);

    EXPECT_EQ(Module()->C_CloseSession(readOnly), CKR_OK);
    // A closed handle is no longer known to the module.
    EXPECT_EQ(Module()->C_GetSessionInfo(readOnly, &info), CKR_SESSION_HANDLE_INVALID);
    ASSERT_EQ(Module()->C_Logout(readWrite), CKR_OK);
    // With readOnly closed and the user logged out, nothing is left to block the SO login.
    ASSERT_EQ(Login(Module(), readWrite, CKU_SO, kPuk), CKR_OK);
    ASSERT_EQ(Module()->C_GetSessionInfo(readWrite, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_SO_FUNCTIONS);
}

TEST_P(StandardBehaviour, PrivateObjectsShowOnlyAfterLogin)
{
    const CK_SESSION_HANDLE session = Open();
    // Creating a private object before login is refused, so the label "private" is still free for
    // the creation after login.
    CreateData(session, "private", true, CKR_USER_NOT_LOGGED_IN);
    CreateData(session, "public", false);
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    CreateData(session, "private", true);
    EXPECT_EQ(DataLabels(session), (std::vector<std::string> {"private", "public"}));
    ASSERT_EQ(Module()->C_Logout(session), CKR_OK);
    // After logout, private objects drop out of searches while public ones stay.
    EXPECT_EQ(DataLabels(session), (std::vector<std::string> {"public"}));

    const CK_SESSION_HANDLE readOnly = Open(CKF_SERIAL_SESSION);
    // A read-only session refuses to create even a public token object.
    CreateData(readOnly, "refused", false, CKR_SESSION_READ_ONLY);
}

TEST_P(StandardBehaviour, ReadsAttributesWithTheLengthProbe)
{
    const CK_SESSION_HANDLE session = Open();
    const CK_OBJECT_HANDLE object = CreateData(session, "probe", false);
    // A null pointer only asks for the length, 14 bytes here.
    CK_ATTRIBUTE value {CKA_VALUE, nullptr, 0};
    ASSERT_EQ(Module()->C_GetAttributeValue(session, object, &value, 1), CKR_OK);
    EXPECT_EQ(value.ulValueLen, std::string("value of probe").size());

    char small[4];
    CK_ATTRIBUTE tooSmall {CKA_VALUE, small, sizeof(small)};
    // A buffer that is too small gets the call refused, and its length is set to
    // CK_UNAVAILABLE_INFORMATION rather than to the length needed.
    EXPECT_EQ(Module()->C_GetAttributeValue(session, object, &tooSmall, 1), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall.ulValueLen, CK_UNAVAILABLE_INFORMATION);

    // A data object has no modulus: the call as a whole reports the invalid type, yet the other
    // entry is still served, giving 5 for the label "probe".
    CK_ATTRIBUTE missing[2] = {{CKA_MODULUS, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
    EXPECT_EQ(Module()->C_GetAttributeValue(session, object, missing, 2), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(missing[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(missing[1].ulValueLen, 5u);
}

TEST_P(StandardBehaviour, ChangesAndDestroysObjects)
{
    const CK_SESSION_HANDLE session = Open();
    const CK_OBJECT_HANDLE object = CreateData(session, "before", false);
    std::vector<Attribute> relabel = {{CKA_LABEL, "after"}};
    auto changes = Template(relabel);
    ASSERT_EQ(Module()->C_SetAttributeValue(session, object, changes.data(), changes.size()), CKR_OK);
    EXPECT_EQ(Read(Module(), session, object, CKA_LABEL), "after");
    std::vector<Attribute> reclass = {{CKA_CLASS, Ulong(CKO_CERTIFICATE)}};
    auto classChange = Template(reclass);
    // The class cannot be changed; only the refusal is checked, since the backends may give
    // different codes.
    EXPECT_NE(Module()->C_SetAttributeValue(session, object, classChange.data(), classChange.size()), CKR_OK);

    EXPECT_EQ(Find(Module(), session, {{CKA_LABEL, "after"}}).size(), 1u);
    ASSERT_EQ(Module()->C_DestroyObject(session, object), CKR_OK);
    EXPECT_TRUE(Find(Module(), session, {{CKA_LABEL, "after"}}).empty());
    // A handle destroyed once is invalid from then on.
    EXPECT_EQ(Module()->C_DestroyObject(session, object), CKR_OBJECT_HANDLE_INVALID);
}

TEST_P(StandardBehaviour, KeepsThePrivateKeyPartsSecret)
{
    const CK_SESSION_HANDLE session = Open();
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    // Each part is built with an explicit length where needed; e holds three bytes and is given
    // its length so the zero byte in it is kept.
    const std::string n(128, '\xC3'), e("\x01\x00\x01", 3), d(128, '\x55'), p(64, '\xE7'), q(64, '\xE9');
    std::vector<Attribute> attributes = {
        {CKA_CLASS, Ulong(CKO_PRIVATE_KEY)}, {CKA_KEY_TYPE, Ulong(CKK_RSA)}, {CKA_TOKEN, Bool(true)},
        {CKA_PRIVATE, Bool(true)},           {CKA_SENSITIVE, Bool(true)},    {CKA_LABEL, "key"},
        {CKA_ID, "\x01"},                    {CKA_MODULUS, n},               {CKA_PUBLIC_EXPONENT, e},
        {CKA_PRIVATE_EXPONENT, d},           {CKA_PRIME_1, p},               {CKA_PRIME_2, q},
        {CKA_EXPONENT_1, p},                 {CKA_EXPONENT_2, q},            {CKA_COEFFICIENT, p}};
    auto created = Template(attributes);
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(Module()->C_CreateObject(session, created.data(), created.size(), &key), CKR_OK);

    // The modulus reads back as given, but the private exponent is refused as sensitive; Read
    // reports that code through rv.
    CK_RV rv = CKR_OK;
    EXPECT_EQ(Read(Module(), session, key, CKA_MODULUS), n);
    Read(Module(), session, key, CKA_PRIVATE_EXPONENT, &rv);
    EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);
    // A search on a public attribute of a sensitive key still finds it.
    EXPECT_EQ(Find(Module(), session, {{CKA_CLASS, Ulong(CKO_PRIVATE_KEY)}, {CKA_MODULUS, n}}).size(), 1u);
}

TEST_P(StandardBehaviour, ChangesTheUserPin)
{
    const CK_SESSION_HANDLE session = Open();
    std::string wrong = "0000", current = kPin, next = "4321";
    // Gives the writable pointer that C_SetPIN expects from each local string.
    auto pin = [](std::string& text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()); };
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    // A wrong current PIN is refused, and the PIN stays as it was.
    EXPECT_EQ(Module()->C_SetPIN(session, pin(wrong), wrong.size(), pin(next), next.size()), CKR_PIN_INCORRECT);
    EXPECT_EQ(Module()->C_SetPIN(session, pin(current), current.size(), pin(next), next.size()), CKR_OK);
    ASSERT_EQ(Module()->C_Logout(session), CKR_OK);
    // After the change the old PIN fails and only the new one opens the token.
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_PIN_INCORRECT);
    EXPECT_EQ(Login(Module(), session, CKU_USER, next), CKR_OK);
}

TEST_P(StandardBehaviour, RefusesASecondInitialiseAndFinalise)
{
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    // While the module is initialised, a second C_Initialize is refused.
    EXPECT_EQ(Module()->C_Initialize(&args), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    ASSERT_EQ(Module()->C_Finalize(nullptr), CKR_OK);
    // Finalising twice is refused, and so are other calls in between.
    EXPECT_EQ(Module()->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    CK_ULONG count = 0;
    EXPECT_EQ(Module()->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
    // Leaves the module initialised again, as SetUp left it.
    EXPECT_EQ(Module()->C_Initialize(&args), CKR_OK);
}

// Every TEST_P runs once against each backend.
INSTANTIATE_TEST_SUITE_P(Modules, StandardBehaviour, testing::Values(Backend::Simulated, Backend::SoftHsm),
                         BackendName);
