#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "shell/DialogTitleRoom.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class DialogTitleRoomTest : public GuiTest {};

// A box as narrow as its content: one short line and OK.
struct NarrowBox : public wxDialog {
    explicit NarrowBox(const wxString& title) : wxDialog(nullptr, wxID_ANY, title)
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxStaticText(this, wxID_ANY, "On"));
        column->Add(new wxButton(this, wxID_OK, "&OK"));
        SetSizerAndFit(column);
        Centre();
    }
};

}  // namespace

// A box narrower than its title is made wide enough for all of it before it shows, and stays
// centred where it was; one wide enough already, and one that holds a size of its own (a wizard
// page), keep theirs.
TEST_F(DialogTitleRoomTest, BoxesAreWideEnoughForTheirTitles)
{
    const CDialogTitleRoom room;
    const struct {
        const char* title;
        bool ownSize;
        bool grows;
    } cases[] = {
        {"Terminal Settings", false, true},
        {"A Box Whose Title Is Much Longer Than Anything It Holds", false, true},
        {"", false, false},
        {"Terminal Settings", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        NarrowBox box(c.title);
        if (c.ownSize)
            box.SetMaxSize(box.GetSize());
        const wxRect built = box.GetRect();
        wxRect shown;
        RunModal(box, [&] {
            shown = box.GetRect();
            Click(FindControl<wxButton>(&box, wxID_OK));
        });
        if (!c.grows) {
            EXPECT_EQ(shown.GetSize(), built.GetSize());
            continue;
        }
        EXPECT_GE(shown.width, CDialogTitleRoom::TitleBarWidth(box));
        EXPECT_GT(shown.width, built.width);
        EXPECT_NEAR(shown.x + shown.width / 2, built.x + built.width / 2, 1);
    }
}
