// The off-line unlock wizard's response page: the response opens the PIN fields, and the forward
// button waits for a complete response and a sound new PIN.
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "core/ByteBuffer.h"
#include "resources/IconResources.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"
#include "tokenops/OLPUWizard.h"
#include "tokenops/OLPUWzdPage1b.h"
#include "tokenops/OLPUWzdPage4.h"
#include "tokenops/OLPUWzdPage5a.h"
#include "tokenops/OLPUWzdPage5b.h"

using namespace testing_support;

namespace {

// Builds the response page on its own, without a wizard, and keeps its controls so tests can drive
// them. Build must run first, since every helper reads page.
class ResponsePageTest : public GuiTest {
protected:
    void Build(CK_ULONG minimum, CK_ULONG maximum)
    {
        // With 8 as the second argument, the tests below find 16 hexadecimal digits complete and
        // 15 incomplete.
        page = new COLPUWzdPage4(nullptr, 8, minimum, maximum);
        page->CreatePageFrame();
        auto fields = FindControls<CSecureTextControl>(page);
        // A failed ASSERT returns only from Build, leaving the pointers null. That is why exactly
        // two secure fields are required, taken as new PIN then confirmation.
        ASSERT_EQ(fields.size(), 2u);
        newPin = fields[0];
        confirmPin = fields[1];
        response = FindControlByName<wxTextCtrl>(page, "text");
        forward = FindControl<wxButton>(page, ID_WIZARD_FORWARD);
    }
    void TearDown() override
    {
        // page stays null if a test fails before Build. Destroy lets wx tear the window down.
        if (page)
            page->Destroy();
    }
    bool Indicator(size_t index, const char* picture)
    {
        // Compares the indicator at index, in the order FindControls returns them, pixel by pixel
        // with the named 16x16 icon.
        return SamePixels(FindControls<wxStaticBitmap>(page)[index]->GetBitmap(),
                          LoadIconResource(picture, wxSize(16, 16)));
    }
    void Type(CSecureTextControl* field, const wxString& text)
    {
        // Cleared first because SendText appends to the field, which the over-length test relies
        // on.
        field->SetValue(wxString());
        SendText(field, text);
    }

    COLPUWzdPage4* page = nullptr;
    CSecureTextControl* newPin = nullptr;
    CSecureTextControl* confirmPin = nullptr;
    wxTextCtrl* response = nullptr;
    wxButton* forward = nullptr;
};

class FinishedPageTest : public GuiTest {};

// Positions of the four status bitmaps in the list that Indicator indexes.
enum { RESPONSE_INDICATOR, MINIMUM_INDICATOR, MAXIMUM_INDICATOR, EQUALITY_INDICATOR };

}  // namespace

TEST(OfflineUnlockTexts, GroupsInFours)
{
    const struct {
        const char* text;
        const char* grouped;
    } cases[] = {
        {"0123456789", "0123 4567 89"},
        {"0123456789ABCDEF", "0123 4567 89AB CDEF "},
        {"ABCD12349DEF5678", "ABCD 1234 9DEF 5678 "},
        {"", ""},
    };
    // A space follows each full group of four. So 16 digits end in a space, while 10 digits end
    // with the short group "89".
    for (const auto& test : cases)
        EXPECT_EQ(GroupInFours(test.text), test.grouped) << test.text;
}

TEST(OfflineUnlockTexts, ResponsesCompleteOnlyAsHexadecimalDigits)
{
    const struct {
        const char* text;
        bool complete;
    } cases[] = {
        {"0123456789ABCDEF", true},
        {"abcd 1234 ef01 5678", true},
        {"  ABCD1234EF015678 ", true},
        {"0123456789ABCDE", false},
        {"0123456789ABCDEF0", false},
        {"0123456789ABCDEG", false},
        {"0123-4567-89AB-CDEF", false},
        {"", false},
    };
    // Spaces around and between the groups, and lower-case letters, are accepted. 15 or 17 digits,
    // a G, dashes or an empty text are not.
    for (const auto& test : cases)
        EXPECT_EQ(COLPUWzdPage4::IsCompleteResponse(test.text, 8), test.complete) << test.text;
    // Read out in groups and in lower case, a response gives the bytes of its upper-case digits.
    EXPECT_EQ(CByteBuffer::FromHex(CByteBuffer("abcd 1234 ef01 5678")), CByteBuffer::FromHex(CByteBuffer("ABCD1234EF015678")));
}

TEST_F(ResponsePageTest, StartsClosed)
{
    Build(4, 8);
    EXPECT_FALSE(forward->IsEnabled());
    EXPECT_FALSE(newPin->IsEnabled());
    EXPECT_FALSE(confirmPin->IsEnabled());
    // Empty PIN fields fail the minimum of 4 but not the maximum of 8, and two empty fields count
    // as equal.
    EXPECT_TRUE(Indicator(RESPONSE_INDICATOR, "cross"));
    EXPECT_TRUE(Indicator(MINIMUM_INDICATOR, "cross"));
    EXPECT_TRUE(Indicator(MAXIMUM_INDICATOR, "check"));
    EXPECT_TRUE(Indicator(EQUALITY_INDICATOR, "check"));
    // The keys go to the response field, not to the forward button it holds back.
    page->Show();
    // Focus is polled while events run rather than read right after Show.
    EXPECT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == response; }));
}

TEST_F(ResponsePageTest, ACompleteResponseOpensThePinFields)
{
    Build(4, 8);
    response->SetValue("0123456789ABCDE");
    EXPECT_FALSE(newPin->IsEnabled());
    EXPECT_TRUE(Indicator(RESPONSE_INDICATOR, "cross"));
    response->SetValue("0123456789ABCDEF");
    EXPECT_TRUE(newPin->IsEnabled());
    EXPECT_TRUE(confirmPin->IsEnabled());
    EXPECT_TRUE(Indicator(RESPONSE_INDICATOR, "check"));
    // A character that is no hexadecimal digit makes it incomplete, whatever the count.
    response->SetValue("0123456789ABCDEZ");
    EXPECT_FALSE(newPin->IsEnabled());
}

TEST_F(ResponsePageTest, ACompleteResponseIsNotEditedUntilMadeIncomplete)
{
    Build(4, 8);
    response->SetValue("0123456789ABCDEF");
    // A character typed after a complete response is dropped, so the field keeps 16 digits. Once
    // shortened to 15, a new 16th digit is kept.
    response->SetValue("0123456789ABCDEF ");
    EXPECT_EQ(response->GetValue(), "0123456789ABCDEF");
    response->SetValue("0123456789ABCDE");
    EXPECT_FALSE(newPin->IsEnabled());
    response->SetValue("0123456789ABCDE0");
    EXPECT_EQ(response->GetValue(), "0123456789ABCDE0");
    EXPECT_TRUE(newPin->IsEnabled());
}

TEST_F(ResponsePageTest, ForwardNeedsACompleteResponseAndASoundPin)
{
    Build(4, 8);
    response->SetValue("0123456789ABCDEF");
    Type(newPin, "567");
    // "567" is one short of the minimum of 4. Then "5678" against "567" fails equality, and only
    // both at "5678" enable forward.
    EXPECT_TRUE(Indicator(MINIMUM_INDICATOR, "cross"));
    Type(confirmPin, "567");
    EXPECT_FALSE(forward->IsEnabled());
    Type(newPin, "5678");
    EXPECT_FALSE(forward->IsEnabled());
    EXPECT_TRUE(Indicator(EQUALITY_INDICATOR, "cross"));
    Type(confirmPin, "5678");
    EXPECT_TRUE(forward->IsEnabled());
    EXPECT_TRUE(Indicator(MINIMUM_INDICATOR, "check"));
    EXPECT_TRUE(Indicator(EQUALITY_INDICATOR, "check"));
    // Without a complete response nothing would be sent that the token could accept.
    response->SetValue("0123456789ABCDE");
    EXPECT_FALSE(forward->IsEnabled());
}

TEST_F(ResponsePageTest, APinLongerThanTheMaximumIsTakenBackAndStillCounts)
{
    Build(4, 8);
    response->SetValue("0123456789ABCDEF");
    Type(newPin, "12345678");
    Type(confirmPin, "12345678");
    ASSERT_TRUE(forward->IsEnabled());
    // A ninth character is refused, so the secret stays 8 long, within the maximum and still equal
    // to the confirmation.
    SendText(newPin, "9");
    EXPECT_EQ(newPin->GetSecretLength(), 8u);
    EXPECT_TRUE(forward->IsEnabled());
    EXPECT_TRUE(Indicator(MINIMUM_INDICATOR, "check"));
}

TEST_F(ResponsePageTest, ATokenWithoutMinimumStillNeedsAPin)
{
    // With a minimum of 0, an empty PIN still keeps forward disabled, while a single character is
    // enough.
    Build(0, 8);
    response->SetValue("0123456789ABCDEF");
    EXPECT_FALSE(forward->IsEnabled());
    Type(newPin, "1");
    Type(confirmPin, "1");
    EXPECT_TRUE(forward->IsEnabled());
    newPin->SetValue(wxString());
    confirmPin->SetValue(wxString());
    EXPECT_FALSE(forward->IsEnabled());
}

// The pages that say how the unlock ended have nothing to go back to or to cancel.
TEST_F(FinishedPageTest, TheLastPagesOfferOnlyFinish)
{
    const struct {
        const char* page;
        // Each page comes from a factory, so pages are created, checked and destroyed one at a
        // time.
        std::function<CWizardDialog*()> make;
    } pages[] = {
        {"not possible", [] { return new COLPUWzdPage1b(nullptr); }},
        {"success", [] { return new COLPUWzdPage5a(nullptr); }},
        {"failure", [] { return new COLPUWzdPage5b(nullptr); }},
    };
    for (const auto& c : pages) {
        CWizardDialog* page = c.make();
        page->CreatePageFrame();
        // Only the visible buttons are listed, and Finish must be the only one.
        EXPECT_EQ(ShownButtons(page), std::vector<wxString>{"&Finish"}) << c.page;
        page->Destroy();
    }
}
