/*
 * Tests the two wizard classes. CWizardDialog is a page that CreatePageFrame builds into a
 * fixed-size dialog holding a white content panel, a side picture whose column is filled in the
 * picture's colour, a separator line, and Back, forward and Cancel buttons. CWizardHandler runs
 * registered pages one after another as modal dialogs. After each forward or back press, the
 * handler asks an IWizardProcedure, here a lookup table, for the next page id, passing the current
 * id, the direction and the data pointer the page was registered with; an id of -1 ends the run.
 * The handler tests answer each modal page through dialog expectations that record its size and
 * position, while the last group shows pages on screen and presses real keys and buttons.
 */
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "shell/WizardDialog.h"
#include "shell/WizardHandler.h"
#include "shell/WizardProcedure.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// A solid 40x120 picture in colour (20, 40, 120), which the picture's column must take on below
// the picture when the content is taller.
wxBitmap SidePicture()
{
    wxImage image(40, 120);
    image.SetRGB(wxRect(0, 0, 40, 120), 20, 40, 120);
    return wxBitmap(image);
}

// A page whose content has a fixed size, and which notes the order of the two phases.
class TestPage : public CWizardDialog {
public:
    // When calls is given, it collects the names of the two overridden phases in the order they
    // run. disableForward makes the page start with its forward button disabled.
    TestPage(const wxString& title, const wxSize& content, std::vector<wxString>* calls = nullptr,
             bool disableForward = false)
        : CWizardDialog(this, nullptr, title, SidePicture(), "&Next >"),
          m_content(content),
          m_calls(calls),
          m_disableForward(disableForward)
    {
    }

    // Puts a text field above a filler panel of the fixed content size that takes up the remaining
    // space, so the page's fitted size follows m_content.
    void CreateControls(wxPanel* panel) override
    {
        Note("CreateControls");
        m_panel = panel;
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        m_field = new wxTextCtrl(panel, wxID_ANY);
        sizer->Add(m_field);
        sizer->Add(new wxPanel(panel, wxID_ANY, wxDefaultPosition, m_content), 1, wxEXPAND);
        panel->SetSizer(sizer);
    }

    // Runs after CreateControls, so the buttons already exist when the forward button is disabled
    // here.
    void InitPageState() override
    {
        Note("InitPageState");
        if (m_disableForward)
            EnableForwardButton(false);
    }

    wxPanel* m_panel = nullptr;
    // What a page that asks for input holds; Enter in it presses the default button.
    wxTextCtrl* m_field = nullptr;

private:
    void Note(const wxString& what)
    {
        if (m_calls)
            m_calls->push_back(what);
    }

    wxSize m_content;
    std::vector<wxString>* m_calls;
    bool m_disableForward;
};

struct PageDeleter {
    // Lets std::unique_ptr destroy a page with a plain delete through the base pointer.
    void operator()(CWizardDialog* page) const { delete page; }
};
using PagePtr = std::unique_ptr<CWizardDialog, PageDeleter>;

// Builds the frame at once, so the page has its fitted size before any test reads it.
PagePtr MakePage(const wxString& title, const wxSize& content = wxSize(200, 150))
{
    PagePtr page(new TestPage(title, content));
    page->CreatePageFrame(page.get());
    return page;
}

struct NextPageCall {
    int current;
    bool forward;
    void* data;
};

// Moves through the pages by a table: (current page, forward) -> next page.
class TableProcedure : public IWizardProcedure {
public:
    struct Step {
        int current;
        bool forward;
        int next;
    };
    explicit TableProcedure(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    // Logs every call, then returns the next id from the first row that matches both the current
    // page and the direction. When no row matches, the test fails and -1 is returned, which ends
    // the run.
    int NextPage(int currentPageId, bool forward, void* data) override
    {
        m_calls.push_back({currentPageId, forward, data});
        for (const Step& step : m_steps)
            if (step.current == currentPageId && step.forward == forward)
                return step.next;
        ADD_FAILURE() << "no step from page " << currentPageId;
        return -1;
    }

    std::vector<NextPageCall> m_calls;

private:
    std::vector<Step> m_steps;
};

// What a page looked like when the runner was about to show it.
struct Shown {
    wxDialog* page;
    wxSize size;
    wxPoint position;
};

// Expects one page and answers it with code, noting it first; act may move it as a user would.
ExpectDialog<CWizardDialog> Answer(std::vector<Shown>& shown, int code,
                                   std::function<void(CWizardDialog&)> act = nullptr)
{
    // The record is taken before act runs, so a move made by act appears in the next page's
    // recorded position, not this one's.
    return ExpectDialog<CWizardDialog>([&shown, code, act](CWizardDialog& page) {
        shown.push_back({&page, page.GetSize(), page.GetPosition()});
        if (act)
            act(page);
        return code;
    });
}

class WizardPageTest : public GuiTest {};

TEST_F(WizardPageTest, FrameHoldsPanelPictureLineAndButtons)
{
    std::vector<wxString> calls;
    PagePtr owner(new TestPage("Page", wxSize(200, 150), &calls));
    auto* page = static_cast<TestPage*>(owner.get());
    page->CreatePageFrame(page);

    // CreatePageFrame runs the two phases once each, with CreateControls first.
    EXPECT_EQ((std::vector<wxString>{"CreateControls", "InitPageState"}), calls);
    EXPECT_EQ("dialog", page->GetName());
    // The page has a caption, a system menu and a close box, but no resizing border.
    EXPECT_TRUE(page->HasFlag(wxCAPTION) && page->HasFlag(wxSYSTEM_MENU) && page->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(page->HasFlag(wxRESIZE_BORDER));

    ASSERT_NE(nullptr, page->m_panel);
    EXPECT_EQ(page->m_panel, page->FindWindow("panel"));
    // The content panel is white, whatever colour the dialog itself has.
    EXPECT_EQ(wxColour(255, 255, 255), page->m_panel->GetBackgroundColour());
    EXPECT_NE(nullptr, dynamic_cast<wxStaticBitmap*>(page->FindWindow("staticBitmap")));
    EXPECT_NE(nullptr, dynamic_cast<wxStaticLine*>(page->FindWindow("staticLine")));
    // Content taller than the picture: the picture's column goes on below it in its colour.
    wxWindow* pictureColumn = page->FindWindow("pictureColumn");
    ASSERT_NE(nullptr, pictureColumn);
    EXPECT_EQ(page->m_panel->GetSize().y, pictureColumn->GetSize().y);
    EXPECT_EQ(wxColour(20, 40, 120), pictureColumn->GetBackgroundColour());

    struct ButtonCase {
        int id;
        const char* label;
    };
    // All three buttons start enabled, and each carries its label with an accelerator.
    for (const ButtonCase& c : {ButtonCase{ID_WIZARD_BACK, "< &Back"}, ButtonCase{ID_WIZARD_FORWARD, "&Next >"},
                                ButtonCase{wxID_CANCEL, "&Cancel"}}) {
        auto* button = dynamic_cast<wxButton*>(page->FindWindow(c.id));
        ASSERT_NE(nullptr, button) << c.id;
        EXPECT_EQ(c.label, button->GetLabel()) << c.id;
        EXPECT_TRUE(button->IsEnabled()) << c.id;
    }
    // The forward button is the dialog's default item, which is why Enter in a field presses it.
    EXPECT_EQ(page->FindWindow(ID_WIZARD_FORWARD), page->GetDefaultItem());
    // The fitted size is the smallest the page may become.
    EXPECT_EQ(page->GetMinSize(), page->GetSize());
    EXPECT_GE(page->m_panel->GetSize().x, 200);
}

TEST_F(WizardPageTest, ButtonOperationsActOnThePagesButtons)
{
    PagePtr page = MakePage("Page");
    wxWindow* back = page->FindWindow(ID_WIZARD_BACK);
    wxWindow* forward = page->FindWindow(ID_WIZARD_FORWARD);

    // Disabling and hiding are separate operations: the back button is both disabled and hidden,
    // then both are undone.
    page->EnableBackButton(false);
    page->EnableForwardButton(false);
    page->ShowBackButton(false);
    EXPECT_FALSE(back->IsEnabled());
    EXPECT_FALSE(forward->IsEnabled());
    EXPECT_FALSE(back->IsShown());

    page->EnableBackButton(true);
    page->EnableForwardButton(true);
    page->ShowBackButton(true);
    EXPECT_TRUE(back->IsEnabled());
    EXPECT_TRUE(forward->IsEnabled());
    EXPECT_TRUE(back->IsShown());
}

TEST_F(WizardPageTest, ForwardLabelIsThePagesOwn)
{
    // This constructor has no page argument, and CreatePageFrame is called with none, which builds
    // a plain page whose forward label and title are the ones given.
    PagePtr page(new CWizardDialog(nullptr, "Last", SidePicture(), "&Finish"));
    page->CreatePageFrame();
    EXPECT_EQ("&Finish", page->FindWindow(ID_WIZARD_FORWARD)->GetLabel());
    EXPECT_EQ("Last", page->GetTitle());
}

// The page that says what the wizard did offers only Finish: whatever ends it, the wizard ends as
// finished, since what was done stays done.
TEST_F(WizardPageTest, AFinishedPageOffersOnlyFinish)
{
    const struct {
        const char* how;
        std::function<void(CWizardDialog&)> end;
    } cases[] = {
        {"Finish", [](CWizardDialog& page) { Click(FindControl<wxButton>(&page, ID_WIZARD_FORWARD)); }},
        {"Enter", [](CWizardDialog& page) { Keyboard(page.FindWindow(ID_WIZARD_FORWARD)).Press(WXK_RETURN); }},
        {"Escape", [](CWizardDialog& page) { Keyboard(page.FindWindow(ID_WIZARD_FORWARD)).Press(WXK_ESCAPE); }},
        {"close box", [](CWizardDialog& page) { page.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        PagePtr page(new CWizardDialog(nullptr, "Done", SidePicture(), "&Finish"));
        page->CreatePageFrame();
        // After OfferOnlyFinish, only the forward button stays visible.
        page->OfferOnlyFinish();
        EXPECT_TRUE(page->FindWindow(ID_WIZARD_FORWARD)->IsShown());
        EXPECT_FALSE(page->FindWindow(ID_WIZARD_BACK)->IsShown());
        EXPECT_FALSE(page->FindWindow(wxID_CANCEL)->IsShown());
        // A single row sends forward from page 0 to -1. Every way of ending the page, including
        // Escape and the close box, must lead to exactly that one forward call and a true result.
        TableProcedure procedure({{0, true, -1}});
        CWizardHandler handler(procedure, wxDefaultSize);
        handler.AddWizardPage(0, page.get(), nullptr);
        const DriveDialog<CWizardDialog> ended([&c](CWizardDialog& shown) { c.end(shown); });
        bool finished = false;
        // wxTEST_DIALOG runs the wizard and hands the shown page to ended, which ends it in this
        // case's way.
        wxTEST_DIALOG(finished = handler.RunWizard(0), ended);
        EXPECT_TRUE(finished);
        ASSERT_EQ(procedure.m_calls.size(), 1u);
        EXPECT_TRUE(procedure.m_calls[0].forward);
    }
}

class WizardRunTest : public GuiTest {
protected:
    // Three pages of different sizes, registered under 0, 1 and 2 with distinct data.
    void SetUp() override { MakePages(); }

    // A run leaves every page at the common size: cases that compare sizes start afresh.
    void MakePages()
    {
        m_pages.clear();
        // The content sizes differ on both axes, so the common size takes its width from One and
        // its height from Zero.
        m_pages.push_back(MakePage("Zero", wxSize(200, 260)));
        m_pages.push_back(MakePage("One", wxSize(320, 150)));
        m_pages.push_back(MakePage("Two", wxSize(250, 200)));
    }

    void Register(CWizardHandler& handler)
    {
        for (size_t i = 0; i < m_pages.size(); ++i)
            handler.AddWizardPage(static_cast<int>(i), m_pages[i].get(), &m_data[i]);
    }

    // Returns the maximum of the current page sizes, taken separately for width and height.
    // Starting at (-1, -1) lets IncTo take the first page's size as it is.
    wxSize LargestPage() const
    {
        wxSize size(-1, -1);
        for (const PagePtr& page : m_pages)
            size.IncTo(page->GetSize());
        return size;
    }

    std::vector<PagePtr> m_pages;
    // Distinct addresses passed to AddWizardPage, so each NextPage call can be checked for the
    // data of its own page.
    int m_data[3] = {};
};

TEST_F(WizardRunTest, StartIdMinusOneEndsAtOnceWithoutAPage)
{
    TableProcedure procedure({});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);

    // A start id of -1 returns true without showing a page or asking the procedure.
    EXPECT_TRUE(handler.RunWizard(-1));
    EXPECT_TRUE(procedure.m_calls.empty());
}

TEST_F(WizardRunTest, ForwardAndBackFollowTheProcedureAtOneCommonSize)
{
    // The route is: 0 forward to 1, back to 0, forward to 1, forward to 2, forward to the end.
    // That makes five shown pages, answered in this order.
    TableProcedure procedure({{0, true, 1}, {1, false, 0}, {1, true, 2}, {2, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    const wxSize common = LargestPage();
    ASSERT_NE(m_pages[0]->GetSize(), m_pages[1]->GetSize());
    std::vector<Shown> shown;
    bool finished = false;
    const auto forward = Answer(shown, ID_WIZARD_FORWARD);
    const auto back = Answer(shown, ID_WIZARD_BACK);

    wxTEST_DIALOG(finished = handler.RunWizard(0), forward, back, forward, forward, forward);

    EXPECT_TRUE(finished);
    const std::vector<int> expectedOrder{0, 1, 0, 1, 2};
    ASSERT_EQ(expectedOrder.size(), shown.size());
    for (size_t i = 0; i < expectedOrder.size(); ++i) {
        EXPECT_EQ(m_pages[expectedOrder[i]].get(), shown[i].page) << i;
        // Every page is shown at the largest page's size, even though the pages were built at
        // different sizes.
        EXPECT_EQ(common, shown[i].size) << i;
    }
    const std::vector<std::pair<int, bool>> expectedCalls{{0, true}, {1, false}, {0, true}, {1, true}, {2, true}};
    ASSERT_EQ(expectedCalls.size(), procedure.m_calls.size());
    for (size_t i = 0; i < expectedCalls.size(); ++i) {
        EXPECT_EQ(expectedCalls[i].first, procedure.m_calls[i].current) << i;
        EXPECT_EQ(expectedCalls[i].second, procedure.m_calls[i].forward) << i;
        EXPECT_EQ(&m_data[expectedCalls[i].first], procedure.m_calls[i].data) << i;
    }
}

TEST_F(WizardRunTest, CommonSizeIsTheLargestOfPagesAndMinimum)
{
    struct Case {
        wxSize extra;  // added to the largest page for the minimum; -1 leaves that side unset
        wxSize grow;   // what the common size gains over the largest page
    };
    // Worked example: if the largest page is W x H, an extra of (100, -1) gives a minimum of
    // (W+100, -1), and the pages are shown at (W+100, H). An extra of (-1, 60) grows only the
    // height. A minimum below the pages, as in (-400, -300), leaves the largest page's size
    // unchanged.
    const Case cases[] = {
        {wxSize(-1, -1), wxSize(0, 0)},
        {wxSize(100, -1), wxSize(100, 0)},
        {wxSize(-1, 60), wxSize(0, 60)},
        {wxSize(-400, -300), wxSize(0, 0)},
    };
    for (const Case& c : cases) {
        MakePages();
        const wxSize pages = LargestPage();
        // A side given as -1 stays -1 and is left unset, rather than being added to the page size.
        const wxSize minimum(c.extra.x == -1 ? -1 : pages.x + c.extra.x, c.extra.y == -1 ? -1 : pages.y + c.extra.y);
        TableProcedure procedure({{0, true, -1}});
        CWizardHandler handler(procedure, minimum);
        Register(handler);
        std::vector<Shown> shown;
        const auto forward = Answer(shown, ID_WIZARD_FORWARD);
        wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), forward);
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(pages + c.grow, shown[0].size) << minimum.x << "x" << minimum.y;
    }
}

TEST_F(WizardRunTest, NextPageOpensWhereTheUserLeftThePreviousOne)
{
    TableProcedure procedure({{0, true, 1}, {1, true, 2}, {2, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    // The first page appears where it was placed when it was built, and each later page opens
    // where the previous one was moved to.
    const wxPoint centred = m_pages[0]->GetPosition();
    std::vector<Shown> shown;
    const auto moveFirst = Answer(shown, ID_WIZARD_FORWARD, [](CWizardDialog& page) { page.Move(37, 41); });
    const auto moveSecond = Answer(shown, ID_WIZARD_FORWARD, [](CWizardDialog& page) { page.Move(90, 12); });
    const auto forward = Answer(shown, ID_WIZARD_FORWARD);

    wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), moveFirst, moveSecond, forward);

    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ(centred, shown[0].position);
    EXPECT_EQ(wxPoint(37, 41), shown[1].position);
    EXPECT_EQ(wxPoint(90, 12), shown[2].position);
}

TEST_F(WizardRunTest, CancelEndsWithoutAskingTheProcedure)
{
    TableProcedure procedure({{0, true, 1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    std::vector<Shown> shown;
    const auto forward = Answer(shown, ID_WIZARD_FORWARD);
    const auto cancel = Answer(shown, wxID_CANCEL);

    // Cancel makes the run return false. The procedure was asked only once, after the first
    // forward press.
    wxTEST_DIALOG(EXPECT_FALSE(handler.RunWizard(0)), forward, cancel);
    EXPECT_EQ(1u, procedure.m_calls.size());
}

TEST_F(WizardRunTest, MissingPagesEndTheRunWithFalse)
{
    {
        TableProcedure procedure({});
        CWizardHandler handler(procedure, wxDefaultSize);
        Register(handler);
        // A start id that was never added ends the run with false before any page is shown.
        EXPECT_FALSE(handler.RunWizard(7)) << "start id never added";
    }
    struct Case {
        const char* what;
        int next;
    };
    for (const Case& c : {Case{"next id never added", 9}, Case{"null page", 3}}) {
        TableProcedure procedure({{0, true, c.next}});
        CWizardHandler handler(procedure, wxDefaultSize);
        Register(handler);
        // Id 3 is registered with no page, so reaching it ends the run just as an unregistered id
        // 9 does.
        handler.AddWizardPage(3, nullptr, nullptr);
        std::vector<Shown> shown;
        const auto forward = Answer(shown, ID_WIZARD_FORWARD);
        wxTEST_DIALOG(EXPECT_FALSE(handler.RunWizard(0)) << c.what, forward);
    }
}

TEST_F(WizardRunTest, AddingAnIdAgainReplacesItsPage)
{
    TableProcedure procedure({{0, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    // Registering id 0 again with page Two and null data replaces both its page and its data.
    handler.AddWizardPage(0, m_pages[2].get(), nullptr);
    std::vector<Shown> shown;
    const auto forward = Answer(shown, ID_WIZARD_FORWARD);

    wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), forward);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(m_pages[2].get(), shown[0].page);
    ASSERT_EQ(1u, procedure.m_calls.size());
    EXPECT_EQ(nullptr, procedure.m_calls[0].data);
}

TEST_F(WizardRunTest, HandlerRunsAgainWithASizeWorkedOutAnew)
{
    TableProcedure procedure({{0, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    std::vector<Shown> shown;
    const auto forward = Answer(shown, ID_WIZARD_FORWARD);
    wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), forward);

    // A run leaves every page at the common size, so growing one page past that shows whether the
    // second run works the size out again.
    const wxSize grown = LargestPage() + wxSize(50, 40);
    m_pages[1]->SetSize(grown);
    wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), forward);
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(grown, shown[1].size);
}

// The pages really shown on the display: the buttons, Escape, Enter and the close box end
// the modal loop with their codes.
class WizardShownPageTest : public GuiTest {};

TEST_F(WizardShownPageTest, ButtonsEndTheLoopWithTheirIds)
{
    // Each button ends the modal loop with its own id as the return code.
    for (int id : {static_cast<int>(ID_WIZARD_FORWARD), static_cast<int>(ID_WIZARD_BACK),
                   static_cast<int>(wxID_CANCEL)}) {
        PagePtr page = MakePage("Page");
        EXPECT_EQ(id, RunModal(*page, [&page, id] { Click(FindControl<wxButton>(page.get(), id)); }));
    }
}

TEST_F(WizardShownPageTest, CloseBoxCancels)
{
    PagePtr page = MakePage("Page");
    // Closing through the close box ends the loop as a cancel.
    EXPECT_EQ(wxID_CANCEL, RunModal(*page, [&page] { page->Close(); }));
}

TEST_F(WizardShownPageTest, EscapeCancels)
{
    PagePtr page = MakePage("Page");
    EXPECT_EQ(wxID_CANCEL, RunModal(*page, [&page] { Keyboard(page->FindWindow(ID_WIZARD_FORWARD)).Press(WXK_ESCAPE); }));
}

TEST_F(WizardShownPageTest, EnterPressesTheForwardButtonOnlyWhileEnabled)
{
    // A page whose forward button starts disabled; owner deletes it at the end of the test.
    auto* input = new TestPage("Page", wxSize(200, 150), nullptr, true);
    PagePtr owner(input);
    input->CreatePageFrame(input);
    bool endedWhileDisabled = false;
    // The first Enter in the text field must not end the loop while forward is disabled. Once
    // forward is enabled, the second Enter ends the loop with the forward id.
    const int code = RunModal(*input, [input, &endedWhileDisabled] {
        Keyboard typing(input->m_field);
        typing.Press(WXK_RETURN);
        endedWhileDisabled = !input->IsModal();
        input->EnableForwardButton(true);
        typing.Press(WXK_RETURN);
    });
    EXPECT_FALSE(endedWhileDisabled);
    EXPECT_EQ(ID_WIZARD_FORWARD, code);
}

TEST_F(WizardShownPageTest, ShownPagesKeepTheCommonSizeAndTheMovedPlace)
{
    PagePtr first = MakePage("Zero", wxSize(200, 260));
    PagePtr second = MakePage("One", wxSize(320, 150));
    wxSize common = first->GetSize();
    common.IncTo(second->GetSize());
    TableProcedure procedure({{0, true, 1}, {1, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    handler.AddWizardPage(0, first.get(), nullptr);
    handler.AddWizardPage(1, second.get(), nullptr);

    wxSize firstShown, secondShown;
    wxPoint secondPlace;
    // Waits until the move has reached the window system, so the second page's check sees the
    // moved position rather than one still pending.
    const auto moveAndGo = DriveDialog<CWizardDialog>([&](CWizardDialog& page) {
        firstShown = page.GetSize();
        page.Move(60, 70);
        EXPECT_TRUE(RunEventLoopUntil([&page] { return page.GetPosition() == wxPoint(60, 70); }));
        Click(FindControl<wxButton>(&page, ID_WIZARD_FORWARD));
    });
    const auto look = DriveDialog<CWizardDialog>([&](CWizardDialog& page) {
        secondShown = page.GetSize();
        secondPlace = page.GetPosition();
        Click(FindControl<wxButton>(&page, ID_WIZARD_FORWARD));
    });

    // Both pages must appear at the larger of their two sizes, and the second must open at (60,
    // 70), where the first was moved to.
    wxTEST_DIALOG(EXPECT_TRUE(handler.RunWizard(0)), moveAndGo, look);
    EXPECT_EQ(common, firstShown);
    EXPECT_EQ(common, secondShown);
    EXPECT_EQ(wxPoint(60, 70), secondPlace);
}

}  // namespace
