// The rows of the token information, from token records made for each case.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "certs/PEMCert.h"
#include "core/SavedFile.h"
#include "core/TokenState.h"
#include "testing/HouseStyle.h"
#include "testing/TempRoots.h"
#include "testing/WriteLimit.h"
#include "tokenops/TokenInfoRows.h"
#include "tokenops/TokenObjectRules.h"

namespace {

// Baseline operational token that most cases copy and change. Its user PIN has 2 of 3 tries left
// and a length range of 4 to 8. Its last change is "00000000", which the case table below expects
// to give no "Last PIN change" row.
CTokenState OperationalToken()
{
    CTokenState state;
    state.state = TOKEN_STATE_OPERATIONAL;
    state.labelText = "Alice";
    state.serialText = "0001";
    state.cardModelName = "Card";
    state.userPinInitialised = true;
    state.userPinInfoRead = true;
    state.userPin = CPinInfo();
    state.userPin->maxTries = 3;
    state.userPin->triesLeft = 2;
    state.userPin->minLength = 4;
    state.userPin->maxLength = 8;
    // lastChange takes exactly 8 characters with no terminator. The cases below fill it with an
    // eight-digit year, month and day.
    std::memcpy(&state.userPin->lastChange, "00000000", 8);
    return state;
}

// Returns the value of the first row whose field matches. The "(no row)" marker lets a test assert
// with EXPECT_EQ that a row is absent.
wxString Value(const std::vector<TokenInfoRow>& rows, const wxString& field)
{
    for (const TokenInfoRow& row : rows)
        if (row.field == field)
            return row.value;
    return "(no row)";
}

// Every call uses the same card type text and the same fixed moment. This keeps relative dates
// stable: a last change three days before that moment reads "3 days ago", and one on the same day
// reads "today".
std::vector<TokenInfoRow> Rows(const CTokenState& state, const JavaCardItems& items = {})
{
    return TokenInfoRows(state, items, {"unknown: the card's ATR cannot be read"}, wxDateTime(15, wxDateTime::Jun, 2026, 12));
}

// What the Java Card library tells of an applet 2.1.0.7 recycled 3 times out of 10, without
// secure messaging.
JavaCardItems AppletItems()
{
    JavaCardItems items;
    items.appletVersion = std::array<uint8_t, 4> {2, 1, 0, 7};
    // The second byte, 11, is expected to show as "Maximum 10" in the Recycle Count row checked
    // further down.
    items.recycleCounter = std::array<uint8_t, 2> {3, 11};
    items.secureMessaging = false;
    return items;
}

// A blank token keeps only the serial, model, series completion and card type rows, in that order.
TEST(TokenInfoRows, ABlankTokenShowsOnlyWhatItHas)
{
    CTokenState state = OperationalToken();
    // The label, PIN information and profile name are still filled in, so leaving them out has to
    // come from the blank state alone.
    state.state = TOKEN_STATE_BLANK;
    state.profileName = "Default profile";
    std::vector<wxString> fields;
    for (const TokenInfoRow& row : Rows(state))
        fields.push_back(row.field);
    EXPECT_EQ(fields, (std::vector<wxString> {"Token Serial Number", "Token Model", "Series Completion",
                                              "Card Type"}));
}

// The field names read as one column of headings: each in title case, as most of them always were.
TEST(TokenInfoRows, EveryFieldIsNamedInTitleCase)
{
    // Applet items and a valid last change are supplied so the optional rows exist and their field
    // names get checked too.
    CTokenState state = OperationalToken();
    state.profileName = "Default profile";
    std::memcpy(&state.userPin->lastChange, "20260612", 8);
    const std::vector<TokenInfoRow> rows = Rows(state, AppletItems());
    // Confirms that the last-change row is really present, so the loop below also checks its name.
    EXPECT_EQ(Value(rows, "Last PIN change"), "3 days ago");
    for (const TokenInfoRow& row : rows)
        EXPECT_TRUE(testing_support::InTitleCase(row.field.ToStdWstring()) ||
                    testing_support::KeptAsItStands(row.field.ToStdWstring()))
            << row.field;
}

TEST(TokenInfoRows, PinAndPukStatusInTheirOrderOfPrecedence)
{
    // Each case changes a fresh baseline and names the one field whose value it checks. A case
    // with no change checks the baseline's own output.
    const struct {
        std::function<void(CTokenState&)> change;
        wxString field;
        wxString value;
    } cases[] = {
        {[](CTokenState&) {}, "PIN Status", "PIN OK"},
        {[](CTokenState& s) { s.userPinCountLow = true; }, "PIN Status", "PIN has been entered incorrectly at least once."},
        {[](CTokenState& s) { s.userPinCountLow = s.userPinFinalTry = true; }, "PIN Status",
         "One final attempt left to enter the PIN correctly."},
        {[](CTokenState& s) { s.userPinLocked = true; }, "PIN Status", "LOCKED"},
        {[](CTokenState& s) { s.transportPin = true; }, "PIN Status",
         "PIN is still set to transport value and must be changed"},
        {[](CTokenState& s) { s.pukUsable = false; }, "PUK Status", "No PUK present."},
        {[](CTokenState& s) { s.pukFinalTry = true; }, "PUK Status", "One final attempt left to enter the PUK correctly."},
        {[](CTokenState&) {}, "PIN Retries (Left/Maximum)", "2 / 3"},
        {[](CTokenState&) {}, "PIN Length", "Maximum 8 bytes / Minimum 4 bytes"},
        {[](CTokenState&) {}, "PIN Timeout", "not available"},
        {[](CTokenState& s) { s.timeoutReadable = true, s.userPin->timeout = -1; }, "PIN Timeout", "disabled"},
        {[](CTokenState& s) { s.timeoutReadable = true, s.userPin->timeout = 300; }, "PIN Timeout", "300 seconds"},
        {[](CTokenState& s) { s.timeoutReadable = s.writeProtected = true; }, "PIN Timeout", "not available"},
        {[](CTokenState&) {}, "Last PIN change", "(no row)"},
        {[](CTokenState& s) { std::memcpy(&s.userPin->lastChange, "20260615", 8); }, "Last PIN change", "today"},
        {[](CTokenState& s) { std::memcpy(&s.userPin->lastChange, "20260612", 8); }, "Last PIN change", "3 days ago"},
        {[](CTokenState& s) { std::memcpy(&s.userPin->lastChange, "20260230", 8); }, "Last PIN change", "(no row)"},
    };
    // A new state per case keeps one case's flags from leaking into the next.
    for (const auto& item : cases) {
        CTokenState state = OperationalToken();
        item.change(state);
        // The failure message names the field and expected value, since several cases check the
        // same field.
        EXPECT_EQ(Value(Rows(state), item.field), item.value) << item.field << " " << item.value;
    }
}

TEST(TokenInfoRows, FingersJavaCardItemsAndMemory)
{
    CTokenState state = OperationalToken();
    // With the PIN information unread, the PIN Status row is expected to disappear while the
    // finger rows remain.
    state.userPinInfoRead = false;
    state.fingerprints.resize(2);
    // Pin types 20 and 23 are expected to appear as the left and right index finger rows. The
    // countLow flag on the second gives its "rejected at least once" text.
    state.fingerprints[0].pinType = 20;
    state.fingerprints[0].initialised = true;
    state.fingerprints[1].pinType = 23;
    state.fingerprints[1].initialised = true;
    state.fingerprints[1].countLow = true;
    state.modelFamily19 = true;
    // For a family 19 card a total of 32767 is shown as ">= 32K". Used is still computed from the
    // exact numbers: 32767 - 1000 = 31767.
    state.totalPublicMemory = 32767;
    state.freePublicMemory = 1000;
    const std::vector<TokenInfoRow> rows = Rows(state, AppletItems());
    EXPECT_EQ(Value(rows, "Your left index finger"), "OK");
    EXPECT_EQ(Value(rows, "Your right index finger"), "Finger has been rejected at least once.");
    EXPECT_EQ(Value(rows, "PIN Status"), "(no row)");
    EXPECT_EQ(Value(rows, "Applet Version"), "2.1.0.7");
    EXPECT_EQ(Value(rows, "Recycle Count"), "Used 3 / Maximum 10");
    EXPECT_EQ(Value(rows, "Secure Messaging Enabled"), "no");
    EXPECT_EQ(Value(rows, "Public Memory"), "Total >= 32K bytes / Free 1000 bytes / Used 31767 bytes");
    EXPECT_EQ(Value(rows, "Private Memory"), "shared with the public memory");
}

// A counter the module does not know is no number, and no use is computed from it.
TEST(TokenInfoRows, MemoryTheModuleDoesNotCountIsNotAvailable)
{
    // Neither special counter value is ever printed as a number. Both read "not available", and
    // Used is computed only when total and free are both real numbers.
    constexpr CK_ULONG unknown = CK_UNAVAILABLE_INFORMATION;
    constexpr CK_ULONG infinite = CK_EFFECTIVELY_INFINITE;
    // The cases cover a full private memory (free 0, used 32000) and fully unknown counters. They
    // also cover infinite public counters beside a private memory that knows only its free count
    // (500). Another case has an unknown public free count, and the last keeps the ">= 32K" total
    // even when free is unknown.
    const struct {
        bool family19;
        CK_ULONG total, free, totalPrivate, freePrivate;
        const char* field;
        const char* value;
    } cases[] = {
        {false, 64000, 1000, 32000, 0, "Public Memory", "Total 64000 bytes / Free 1000 bytes / Used 63000 bytes"},
        {false, 64000, 1000, 32000, 0, "Private Memory", "Total 32000 bytes / Free 0 bytes / Used 32000 bytes"},
        {false, unknown, unknown, unknown, unknown, "Public Memory",
         "Total not available / Free not available / Used not available"},
        {false, unknown, unknown, unknown, unknown, "Private Memory",
         "Total not available / Free not available / Used not available"},
        {false, infinite, infinite, unknown, 500, "Public Memory",
         "Total not available / Free not available / Used not available"},
        {false, infinite, infinite, unknown, 500, "Private Memory",
         "Total not available / Free 500 bytes / Used not available"},
        {false, 4000, unknown, 100, 200, "Public Memory", "Total 4000 bytes / Free not available / Used not available"},
        {false, 4000, unknown, 100, 200, "Private Memory", "Total 100 bytes / Free 200 bytes / Used not available"},
        {true, 32767, unknown, 0, 0, "Public Memory",
         "Total >= 32K bytes / Free not available / Used not available"},
    };
    for (const auto& c : cases) {
        CTokenState state = OperationalToken();
        state.modelFamily19 = c.family19;
        state.totalPublicMemory = c.total;
        state.freePublicMemory = c.free;
        state.totalPrivateMemory = c.totalPrivate;
        state.freePrivateMemory = c.freePrivate;
        // ToStdString lets the wxString row value compare with the plain C string in the table.
        EXPECT_EQ(Value(Rows(state), c.field).ToStdString(), c.value) << c.field << " " << c.total << " " << c.free;
    }
}

// Every token shows the same memory rows, whether its card keeps public and private objects in
// one memory (families 19 and 33) or in two.
TEST(TokenInfoRows, EveryTokenShowsTheSameMemoryRows)
{
    // Family 19 and family 33 cards both show the private row as shared. Any other card shows its
    // own private counters: 32000 - 2000 = 30000 used.
    const struct {
        const char* card;
        bool family19;
        bool family33;
        const char* privateMemory;
    } cards[] = {
        {"family 19", true, false, "shared with the public memory"},
        {"family 33", false, true, "shared with the public memory"},
        {"another card", false, false, "Total 32000 bytes / Free 2000 bytes / Used 30000 bytes"},
    };
    for (const auto& card : cards) {
        CTokenState state = OperationalToken();
        state.modelFamily19 = card.family19;
        state.modelFamily33 = card.family33;
        state.totalPublicMemory = 64000;
        state.freePublicMemory = 1000;
        state.totalPrivateMemory = 32000;
        state.freePrivateMemory = 2000;
        std::vector<wxString> memoryRows;
        // Collecting every field that mentions memory proves there are exactly the two rows, with
        // no extra row for a shared memory.
        for (const TokenInfoRow& row : Rows(state))
            if (row.field.Contains("Memory"))
                memoryRows.push_back(row.field);
        EXPECT_EQ(memoryRows, (std::vector<wxString>{"Public Memory", "Private Memory"})) << card.card;
        const std::vector<TokenInfoRow> rows = Rows(state);
        EXPECT_EQ(Value(rows, "Public Memory"), "Total 64000 bytes / Free 1000 bytes / Used 63000 bytes") << card.card;
        EXPECT_EQ(Value(rows, "Private Memory"), card.privateMemory) << card.card;
    }
}

// SecureMessagingEnabled is checked on raw blocks. A block too short to reach the named bits, an
// empty block, and a length byte pointing past the data all give false.
TEST(TokenInfoRows, SecureMessagingIsNamedBit21Or22)
{
    // In the fourth case the last byte 0xF9 has every bit set except the two that 0x04 and 0x02
    // set alone. Neither named bit is on, so the result is false.
    const struct {
        std::vector<unsigned char> block;
        bool enabled;
    } cases[] = {
        {{0x03, 0x03, 0x00, 0xFF, 0xFF}, false},       // 16 significant bits only
        {{0x03, 0x04, 0x00, 0x00, 0x00, 0x04}, true},  // bit 21
        {{0x03, 0x04, 0x00, 0x00, 0x00, 0x02}, true},  // bit 22
        {{0x03, 0x04, 0x00, 0xFF, 0xFF, 0xF9}, false},
        {{}, false},
        {{0x03, 0x80}, false},  // a length past the data
    };
    for (const auto& item : cases)
        EXPECT_EQ(SecureMessagingEnabled(item.block.data(), item.block.size()), item.enabled);
    // A null pointer with a nonzero size must give false rather than be read.
    EXPECT_FALSE(SecureMessagingEnabled(nullptr, 8));
}

}  // namespace

// The chooser names what is written: the bytes as they are, text or not.
TEST(ObjectSaving, TheChooserOffersTheFilesTheValueMakes)
{
    // The chooser filters expected for a value that reads as text and for one that does not.
    const char* const text = "Text Files (*.txt)|*.txt|All Files (*)|*";
    const char* const binary = "Binary Data Files (*.bin)|*.bin|All Files (*)|*";
    // Text means valid UTF-8 with ordinary whitespace, including the empty value. An embedded NUL,
    // a control byte such as bell, or a lone Latin-1 byte makes the value binary.
    const struct {
        std::string value;
        const char* wildcard;
    } cases[] = {
        {"Demo data object value", text},
        {"two lines\r\nwith a\ttab\n", text},
        {"caf\xC3\xA9 \xE2\x82\xAC", text},
        {"", text},
        {std::string("nul\0inside", 10), binary},
        {"\x30\x82\x01\x0A", binary},
        {"caf\xE9", binary},  // Latin-1, not UTF-8
        {"bell\x07", binary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataObjectWildcard(CByteBuffer(c.value.data(), c.value.size())), c.wildcard) << c.value;
}

// Saving, without the file dialog: the path is used as the user typed it, and a disk that
// takes no more bytes is a failure, not a saved file.
TEST(ObjectSaving, EveryWriteAndTheCloseAreChecked)
{
    testing_support::TempRoots roots;
    const CByteBuffer value("value bytes");
    // The path carries UTF-8 bytes. Reading the file back through the same raw bytes shows the
    // name was not re-encoded.
    const wxString utf8Path = wxString::FromUTF8(roots.Base() + "/objet \xC3\xA9t\xC3\xA9.der");
    EXPECT_EQ(SaveObjectValue(utf8Path, value, false, false).result, SaveResult::Saved);
    EXPECT_EQ(testing_support::ReadTextFile(roots.Base() + "/objet \xC3\xA9t\xC3\xA9.der"), "value bytes");
    {
        // While this limit is in scope, the 11-byte value cannot be written in full. Both the data
        // save and the certificate save must then report WriteFailed, and the braces end the limit
        // before the next save.
        const testing_support::WriteLimit full(4);
        EXPECT_EQ(SaveObjectValue(wxString::FromUTF8(roots.Base() + "/full.der"), value, false, false).result,
                  SaveResult::WriteFailed);
        EXPECT_EQ(SaveObjectValue(wxString::FromUTF8(roots.Base() + "/full.cer"), value, true, false).result,
                  SaveResult::WriteFailed);
    }
    // A missing folder fails at the open, before any write.
    EXPECT_EQ(SaveObjectValue(wxString::FromUTF8(roots.Base() + "/no such folder/x.der"), value, false, false).result,
              SaveResult::OpenFailed);
}

// A link a person put at the chosen name stays a link, whichever save wrote the name: the file
// it leads to is saved, keeping its mode, which the save of a private object narrows to its
// owner's.
TEST(ObjectSaving, ALinkAtTheChosenNameStaysAndTheFileItLeadsToIsSaved)
{
    testing_support::TempRoots roots;
    const std::string other = roots.Base() + "/other file";
    const std::string chosen = roots.Base() + "/chosen";
    const CByteBuffer value("\x30\x03\x02\x01\x01");
    // The third argument to SaveObjectValue selects the certificate save and the fourth the
    // private one. Only the private saves narrow the target to 0600. The report passes 0640 yet
    // keeps the target's 0644.
    const struct {
        const char* name;
        std::function<bool()> save;
        unsigned mode;
    } cases[] = {
        {"private data object", [&] { return bool(SaveObjectValue(wxString::FromUTF8(chosen), value, false, true)); },
         0600},
        {"private certificate object",
         [&] { return bool(SaveObjectValue(wxString::FromUTF8(chosen), value, true, true)); }, 0600},
        {"public data object", [&] { return bool(SaveObjectValue(wxString::FromUTF8(chosen), value, false, false)); },
         0644},
        {"certificate file", [&] { return bool(CPEMCert(value).WriteFile(wxString::FromUTF8(chosen))); }, 0644},
        {"report", [&] { return bool(SaveWholeFile(wxString::FromUTF8(chosen), "report", 0640)); }, 0644},
    };
    // With umask 027 a newly created file would get at most 0640 (0666 & ~027). A 0644 result
    // therefore shows the existing target's mode was kept.
    const mode_t umaskBefore = umask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh link to a target reset to "kept" with mode 0644.
        unlink(chosen.c_str());
        ASSERT_TRUE(testing_support::WriteTextFile(other, "kept"));
        ASSERT_EQ(chmod(other.c_str(), 0644), 0);
        ASSERT_EQ(symlink(other.c_str(), chosen.c_str()), 0);
        EXPECT_TRUE(c.save());
        struct stat status {};
        // lstat does not follow the link, so this checks that the chosen name is still a link and
        // not a replaced regular file.
        ASSERT_EQ(lstat(chosen.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        ASSERT_EQ(lstat(other.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, c.mode);
        // The target's content must have changed, showing the save went through the link.
        EXPECT_NE(testing_support::ReadTextFile(other), "kept");
    }
    // The umask is restored so later tests create files with the usual mode.
    umask(umaskBefore);
    // Nothing is left beside the files but the two names.
    EXPECT_EQ(testing_support::RunCommand("test $(ls -A '" + roots.Base() + "' | grep -c chosen) = 1"), 0);
}
