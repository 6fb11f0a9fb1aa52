/*
 * Checks the GUI-free rules behind token initialisation: judging a model code, recognising
 * biometric profiles, checking entry lengths against limits, deciding whether OK may be pressed,
 * and turning the CA folder field into text and back. Most tests run a table of cases through one
 * rule function and tag each failure with the case's input. Only the last test depends on the
 * machine, because AcceptCaFolder is given real paths and reports the ones it cannot open.
 */
#include <gtest/gtest.h>

#include "core/TokenProfile.h"
#include "tokenops/InitTokenRules.h"

namespace {

// The case table writes model codes as hexadecimal text, and FromHex turns that text into the byte
// buffer that JudgeInitTokenModel reads.
CByteBuffer Model(const char* hex)
{
    return CByteBuffer::FromHex(CByteBuffer(hex));
}

TEST(InitTokenRulesTest, ModelCodeDecidesSeriesCompletionMaximaAndProfileChoice)
{
    // In these rows, seriesCompletion and model19 follow the model code alone. profileChoice turns
    // false both for 20C4040000040000 with wipe set and for 19C4040000040000 with allowed cleared,
    // so it depends on all three inputs.
    struct Case {
        const char* model;
        bool wipe;
        bool allowed;
        bool seriesCompletion;
        bool model19;
        bool profileChoice;
    } cases[] = {
        {"19C4040000040000", true, true, true, true, true},
        {"20C40400000400C0", true, true, false, false, true},   // not series completion
        {"20C4040000040000", true, true, true, false, false},   // wipe mode, no profiled model
        {"20C4040000040000", false, true, true, false, true},   // initialise mode
        {"18C4000000000000", true, true, true, false, true},
        {"3300000000000000", true, true, true, false, true},
        {"19C4040000040000", false, false, true, true, false},  // the setting forbids it
        {"19C4", false, true, true, true, true},                // short: missing bytes count as 0
    };
    // Model codes repeat in the table, so the profileChoice message also carries the wipe flag to
    // tell those rows apart.
    for (const Case& c : cases) {
        const InitTokenModelRules rules = JudgeInitTokenModel(Model(c.model), c.wipe, c.allowed);
        EXPECT_EQ(rules.seriesCompletion, c.seriesCompletion) << c.model;
        EXPECT_EQ(rules.model19, c.model19) << c.model;
        EXPECT_EQ(rules.profileChoice, c.profileChoice) << c.model << " wipe " << c.wipe;
    }
}

TEST(InitTokenRulesTest, BiometricProfilesByTheirModelsAndPins)
{
    struct Case {
        const wchar_t* models;
        uint16_t pins;
        bool biometric;
    } cases[] = {
        {L"JCBIO,JC40BIO", 1, true}, {L"spk23bio", 2, true}, {L"JC44MF", 1, true},
        {L"JC44MF,JC44", 2, false},  {L"JC40", 0, false},
    };
    for (const Case& c : cases) {
        // A fresh default profile for each case, so only ModelID and NumPins differ between rows.
        CTokenProfile profile;
        profile.ModelID = c.models;
        profile.NumPins = c.pins;
        EXPECT_EQ(IsBiometricProfile(profile), c.biometric) << profile.ModelID;
    }
}

TEST(InitTokenRulesTest, EntriesAreCheckedByTheirUtf8Length)
{
    // Entries hold UTF-8 byte counts, not text, so the rules are tested on lengths alone. The
    // first three rows show the label passing at 32 bytes and failing at 33 or 0.
    const InitTokenLimits limits{4, 8, 6, 10};
    struct Case {
        const char* what;
        InitTokenEntries entries;
        bool wipe;
        bool withoutPin;
        InitTokenChecks expected;
    } cases[] = {
        {"all met", {32, 6, 6, 4, 4, true, true}, false, false, {true, true, true, true, true, true, true}},
        {"33-byte label", {33, 6, 6, 4, 4, true, true}, false, false, {false, true, true, true, true, true, true}},
        {"empty label", {0, 6, 6, 4, 4, true, true}, false, false, {false, true, true, true, true, true, true}},
        {"short PUK", {5, 5, 5, 4, 4, true, true}, false, false, {true, false, true, true, true, true, true}},
        {"long confirmation", {5, 6, 11, 4, 9, false, false}, false, false,
         {true, true, false, false, true, false, false}},
        {"wipe: one PUK", {5, 10, 0, 4, 4, false, true}, true, false, {true, true, true, true, true, true, true}},
        {"short PIN confirmation", {5, 6, 6, 4, 3, true, false}, false, false,
         {true, true, true, true, false, true, false}},
        {"no PIN fields", {5, 6, 6, 0, 0, true, false}, false, true, {true, true, true, true, true, true, true}},
    };
    // The rows include a wipe case, where a 10-byte PUK with an empty confirmation passes
    // everything. They also include a case with withoutPin set, where zero-length PIN fields pass.
    for (const Case& c : cases)
        EXPECT_TRUE(EvaluateInitTokenEntries(c.entries, limits, c.wipe, c.withoutPin) == c.expected) << c.what;
}

TEST(InitTokenRulesTest, OkNeedsThePinAndItsPolicyOnlyWhenAPinIsSet)
{
    // Every check passes except the fifth and seventh, the same pattern that the
    // short-PIN-confirmation row above produces.
    const InitTokenChecks pukOnly{true, true, true, true, false, true, false};
    const InitTokenChecks all{true, true, true, true, true, true, true};
    // With the first flag set and the second clear, the PIN checks and the fourth flag are both
    // needed. Clearing the first flag or setting the second lets a PUK-only entry pass.
    EXPECT_FALSE(InitTokenAcceptable(pukOnly, true, false, true, true));
    EXPECT_TRUE(InitTokenAcceptable(pukOnly, false, false, true, false));  // transport PIN profile
    EXPECT_TRUE(InitTokenAcceptable(pukOnly, true, true, true, false));    // biometric token
    EXPECT_TRUE(InitTokenAcceptable(all, true, false, true, true));
    EXPECT_FALSE(InitTokenAcceptable(all, true, false, true, false));
    // A false third flag fails even an entry whose checks all pass.
    EXPECT_FALSE(InitTokenAcceptable(all, true, false, false, true));
    InitTokenChecks noLabel = all;
    noLabel.labelValid = false;
    // An invalid label fails even with the second flag set, where the PIN checks are waived.
    EXPECT_FALSE(InitTokenAcceptable(noLabel, false, true, true, true));
}

TEST(InitTokenRulesTest, CaFieldKeepsTheFolderBesideItsPatterns)
{
    // The field names every kind of certificate file the folder is read for: PEM files too.
    EXPECT_EQ(CaFieldText("/srv/ca"), "/srv/ca/*.cer, *.der, *.pem, *.crt");
    // Reading the folder back from the field that CaFieldText built gives the original folder. An
    // empty field gives an empty folder, and text without patterns is returned unchanged.
    EXPECT_EQ(CaFolderFromField("/srv/ca/*.cer, *.der, *.pem, *.crt"), "/srv/ca");
    EXPECT_EQ(CaFolderFromField(""), "");
    EXPECT_EQ(CaFolderFromField("/srv/plain"), "/srv/plain");
}

}  // namespace

namespace {

// On success AcceptCaFolder writes the accepted folder into folder; on refusal it writes the
// reason into problem.
TEST(InitTokenRulesTest, CaFolderMustBeAnOpenableFolderBelowTheRoot)
{
    wxString folder;
    wxString problem;
    EXPECT_FALSE(AcceptCaFolder("/", folder, problem));
    EXPECT_EQ(problem, "The root folder cannot be chosen as the folder of CA certificates.");
    // Two slashes also name the root and are refused.
    EXPECT_FALSE(AcceptCaFolder("//", folder, problem));
    EXPECT_FALSE(AcceptCaFolder("/no/such/folder", folder, problem));
    EXPECT_EQ(problem, "The folder /no/such/folder cannot be opened.");
    // Relies on /tmp existing on the test machine. The trailing slashes are trimmed from the
    // accepted folder.
    EXPECT_TRUE(AcceptCaFolder("/tmp//", folder, problem));
    EXPECT_EQ(folder, "/tmp");
}

}  // namespace
