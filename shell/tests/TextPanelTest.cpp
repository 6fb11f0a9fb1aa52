/*
 * Checks how CTextPanel breaks text into lines, and the labels it builds from them: one static
 * text per line, in the given weight and point size, or in the default size when none is given. It
 * also checks the panel's tab traversal, its border, and that styled lines are shown without
 * clipping.
 */
#include <wx/frame.h>
#include <wx/sizer.h>

#include "shell/TextPanel.h"
#include "testing/GuiTest.h"
#include "testing/Readability.h"

using namespace testing_support;

namespace {

class TextPanelTest : public GuiTest {};

TEST_F(TextPanelTest, LineBreaking)
{
    struct Case {
        const char* text;
        unsigned length;
        std::vector<wxString> lines;
    };
    // A line ends at the first blank at or after the given length, and that one blank is consumed.
    // For "abcd  efgh" at 4, the blank at position 4 ends "abcd" and " efgh" keeps the second
    // blank. For "The quick brown" at 10, the blank at 9 is too early, so the line ends at the
    // blank at 15.
    const Case cases[] = {
        {"The quick brown fox jumps", 10, {"The quick brown", "fox jumps"}},
        {"one\n\ntwo", 65, {"one", "", "two"}},
        {"ends with a line feed\n", 65, {"ends with a line feed"}},
        {"", 10, {}},
        {"\n", 10, {""}},
        {"unbreakableword and more", 4, {"unbreakableword", "and more"}},
        {"abcd  efgh", 4, {"abcd", " efgh"}},
        {"abcd ", 4, {"abcd"}},
        {"ab cd", 0, {"ab", "cd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTextPanel::BreakLines(wxString::FromUTF8(c.text), c.length), c.lines) << c.text;
}

TEST_F(TextPanelTest, LabelsCarryTheWeightAndSize)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    auto* title = new CTextPanel(&frame, "The quick brown fox jumps", 10, wxFONTWEIGHT_BOLD, 12);
    auto* body = new CTextPanel(&frame, "Body text", 65, wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(Labels(title), (std::vector<wxString>{"The quick brown", "fox jumps"}));
    // The default size is taken from a plain static text on the same frame.
    const int defaultSize = wxStaticText(&frame, wxID_ANY, "x").GetFont().GetPointSize();
    for (wxStaticText* label : FindControls<wxStaticText>(title)) {
        EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_EQ(label->GetFont().GetPointSize(), 12);
    }
    wxStaticText* plain = FindControls<wxStaticText>(body).at(0);
    EXPECT_EQ(plain->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(plain->GetFont().GetPointSize(), defaultSize);
    EXPECT_TRUE(title->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_EQ(title->GetBorder(), wxBORDER_NONE);
    // The title breaks into two lines, so the panel must be at least two labels tall.
    EXPECT_GE(title->GetSize().GetHeight(), 2 * FindControls<wxStaticText>(title).at(0)->GetSize().GetHeight());
}

// A heading's lines in a larger, bold font keep all of their text.
TEST_F(TextPanelTest, StyledLinesAreShownWhole)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    auto* panel = new CTextPanel(&frame, "Step 3: Select the tokens the task applies to", 65, wxFONTWEIGHT_BOLD, 12);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(panel);
    frame.SetSizerAndFit(column);
    frame.Show();
    // Waits until the frame is on screen and its pending events have run, so that sizes are final
    // before clipping is measured.
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame.IsShownOnScreen(); }));
    ProcessPendingEvents();
    EXPECT_EQ(ClippedTexts(&frame), std::vector<std::string>());
}

TEST_F(TextPanelTest, EmptyTextGivesNoLabels)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    auto* panel = new CTextPanel(&frame, "", 65, wxFONTWEIGHT_NORMAL, 0, wxBORDER_SIMPLE);
    EXPECT_TRUE(Labels(panel).empty());
    // The border style passed last is kept.
    EXPECT_EQ(panel->GetBorder(), wxBORDER_SIMPLE);
}

}  // namespace
