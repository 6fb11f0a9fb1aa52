#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

#include "shell/WizardDialog.h"
#include "shell/WizardHandler.h"
#include "shell/WizardProcedure.h"
#include "PageKeys.h"
#include "testing/GuiTest.h"

namespace {

wxBitmap SidePicture()
{
    wxImage image(40, 120);
    image.SetRGB(wxRect(0, 0, 40, 120), 20, 40, 120);
    return wxBitmap(image);
}

// A page whose content has a fixed size, and which notes the order of the two phases.
class TestPage : public CWizardDialog {
public:
    TestPage(const wxString& title, const wxSize& content, std::vector<wxString>* calls = nullptr,
             bool disableForward = false)
        : CWizardDialog(this, nullptr, title, SidePicture(), "&Next >"),
          m_content(content),
          m_calls(calls),
          m_disableForward(disableForward)
    {
    }

    void CreateControls(wxPanel* panel) override
    {
        Note("CreateControls");
        m_panel = panel;
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxPanel(panel, wxID_ANY, wxDefaultPosition, m_content), 1, wxEXPAND);
        panel->SetSizer(sizer);
    }

    void InitPageState() override
    {
        Note("InitPageState");
        if (m_disableForward)
            EnableForwardButton(false);
    }

    wxPanel* m_panel = nullptr;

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
    void operator()(CWizardDialog* page) const { delete page; }
};
using PagePtr = std::unique_ptr<CWizardDialog, PageDeleter>;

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

// Answers each modal page from a script instead of showing it, noting where and how
// large the page was when it was about to appear.
class PageScript : public wxModalDialogHook {
public:
    struct Shown {
        wxDialog* page;
        wxSize size;
        wxPoint position;
    };
    using Action = std::function<int(wxDialog*)>;

    explicit PageScript(std::deque<Action> actions) : m_actions(std::move(actions)) { Register(); }
    ~PageScript() override { Unregister(); }

    static Action Ends(int code)
    {
        return [code](wxDialog*) { return code; };
    }

    std::vector<Shown> m_shown;
    std::deque<Action> m_actions;

protected:
    int Enter(wxDialog* dialog) override
    {
        m_shown.push_back({dialog, dialog->GetSize(), dialog->GetPosition()});
        if (m_actions.empty()) {
            ADD_FAILURE() << "unexpected page " << dialog->GetTitle();
            return wxID_CANCEL;
        }
        Action action = m_actions.front();
        m_actions.pop_front();
        return action(dialog);
    }
    void Exit(wxDialog*) override {}
};

TEST(WizardPageTest, FrameHoldsPanelPictureLineAndButtons)
{
    std::vector<wxString> calls;
    PagePtr owner(new TestPage("Page", wxSize(200, 150), &calls));
    auto* page = static_cast<TestPage*>(owner.get());
    page->CreatePageFrame(page);

    EXPECT_EQ((std::vector<wxString>{"CreateControls", "InitPageState"}), calls);
    EXPECT_EQ("dialog", page->GetName());
    EXPECT_TRUE(page->HasFlag(wxCAPTION) && page->HasFlag(wxSYSTEM_MENU) && page->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(page->HasFlag(wxRESIZE_BORDER));

    ASSERT_NE(nullptr, page->m_panel);
    EXPECT_EQ(page->m_panel, page->FindWindow("panel"));
    EXPECT_EQ(wxColour(255, 255, 255), page->m_panel->GetBackgroundColour());
    EXPECT_NE(nullptr, dynamic_cast<wxStaticBitmap*>(page->FindWindow("staticBitmap")));
    EXPECT_NE(nullptr, dynamic_cast<wxStaticLine*>(page->FindWindow("staticLine")));

    struct ButtonCase {
        int id;
        const char* label;
    };
    for (const ButtonCase& c : {ButtonCase{ID_WIZARD_BACK, "< &Back"}, ButtonCase{ID_WIZARD_FORWARD, "&Next >"},
                                ButtonCase{wxID_CANCEL, "&Cancel"}}) {
        auto* button = dynamic_cast<wxButton*>(page->FindWindow(c.id));
        ASSERT_NE(nullptr, button) << c.id;
        EXPECT_EQ(c.label, button->GetLabel()) << c.id;
        EXPECT_TRUE(button->IsEnabled()) << c.id;
    }
    EXPECT_EQ(page->FindWindow(ID_WIZARD_FORWARD), page->GetDefaultItem());
    // The fitted size is the smallest the page may become.
    EXPECT_EQ(page->GetMinSize(), page->GetSize());
    EXPECT_GE(page->m_panel->GetSize().x, 200);
}

TEST(WizardPageTest, ButtonOperationsActOnThePagesButtons)
{
    PagePtr page = MakePage("Page");
    wxWindow* back = page->FindWindow(ID_WIZARD_BACK);
    wxWindow* forward = page->FindWindow(ID_WIZARD_FORWARD);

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

TEST(WizardPageTest, ForwardLabelIsThePagesOwn)
{
    PagePtr page(new CWizardDialog(nullptr, "Last", SidePicture(), "&Finish"));
    page->CreatePageFrame();
    EXPECT_EQ("&Finish", page->FindWindow(ID_WIZARD_FORWARD)->GetLabel());
    EXPECT_EQ("Last", page->GetTitle());
}

class WizardRunTest : public testing::Test {
protected:
    // Three pages of different sizes, registered under 0, 1 and 2 with distinct data.
    void SetUp() override { MakePages(); }

    // A run leaves every page at the common size: cases that compare sizes start afresh.
    void MakePages()
    {
        m_pages.clear();
        m_pages.push_back(MakePage("zero", wxSize(200, 260)));
        m_pages.push_back(MakePage("one", wxSize(320, 150)));
        m_pages.push_back(MakePage("two", wxSize(250, 200)));
    }

    void Register(CWizardHandler& handler)
    {
        for (size_t i = 0; i < m_pages.size(); ++i)
            handler.AddWizardPage(static_cast<int>(i), m_pages[i].get(), &m_data[i]);
    }

    wxSize LargestPage() const
    {
        wxSize size(-1, -1);
        for (const PagePtr& page : m_pages)
            size.IncTo(page->GetSize());
        return size;
    }

    std::vector<PagePtr> m_pages;
    int m_data[3] = {};
};

TEST_F(WizardRunTest, StartIdMinusOneEndsAtOnceWithoutAPage)
{
    TableProcedure procedure({});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    PageScript script({});

    EXPECT_TRUE(handler.RunWizard(-1));
    EXPECT_TRUE(script.m_shown.empty());
    EXPECT_TRUE(procedure.m_calls.empty());
}

TEST_F(WizardRunTest, ForwardAndBackFollowTheProcedureAtOneCommonSize)
{
    TableProcedure procedure({{0, true, 1}, {1, false, 0}, {1, true, 2}, {2, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    const wxSize common = LargestPage();
    ASSERT_NE(m_pages[0]->GetSize(), m_pages[1]->GetSize());
    PageScript script({PageScript::Ends(ID_WIZARD_FORWARD), PageScript::Ends(ID_WIZARD_BACK),
                       PageScript::Ends(ID_WIZARD_FORWARD), PageScript::Ends(ID_WIZARD_FORWARD),
                       PageScript::Ends(ID_WIZARD_FORWARD)});

    EXPECT_TRUE(handler.RunWizard(0));

    const std::vector<int> expectedOrder{0, 1, 0, 1, 2};
    ASSERT_EQ(expectedOrder.size(), script.m_shown.size());
    for (size_t i = 0; i < expectedOrder.size(); ++i) {
        EXPECT_EQ(m_pages[expectedOrder[i]].get(), script.m_shown[i].page) << i;
        EXPECT_EQ(common, script.m_shown[i].size) << i;
    }
    ASSERT_EQ(5u, procedure.m_calls.size());
    const std::vector<std::pair<int, bool>> expectedCalls{{0, true}, {1, false}, {0, true}, {1, true}, {2, true}};
    for (size_t i = 0; i < expectedCalls.size(); ++i) {
        EXPECT_EQ(expectedCalls[i].first, procedure.m_calls[i].current) << i;
        EXPECT_EQ(expectedCalls[i].second, procedure.m_calls[i].forward) << i;
        EXPECT_EQ(&m_data[expectedCalls[i].first], procedure.m_calls[i].data) << i;
    }
}

TEST_F(WizardRunTest, CommonSizeIsTheLargestOfPagesAndMinimum)
{
    const wxSize pages = LargestPage();
    struct Case {
        wxSize minimum;
        wxSize expected;
    };
    const Case cases[] = {
        {wxDefaultSize, pages},
        {wxSize(pages.x + 100, -1), wxSize(pages.x + 100, pages.y)},
        {wxSize(-1, pages.y + 60), wxSize(pages.x, pages.y + 60)},
        {wxSize(10, 10), pages},
    };
    for (const Case& c : cases) {
        MakePages();
        TableProcedure procedure({{0, true, -1}});
        CWizardHandler handler(procedure, c.minimum);
        Register(handler);
        PageScript script({PageScript::Ends(ID_WIZARD_FORWARD)});
        EXPECT_TRUE(handler.RunWizard(0));
        ASSERT_EQ(1u, script.m_shown.size());
        EXPECT_EQ(c.expected, script.m_shown[0].size) << c.minimum.x << "x" << c.minimum.y;
    }
}

TEST_F(WizardRunTest, NextPageOpensWhereTheUserLeftThePreviousOne)
{
    TableProcedure procedure({{0, true, 1}, {1, true, 2}, {2, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    const wxPoint centred = m_pages[0]->GetPosition();
    auto moveAndGo = [](wxPoint to) {
        return [to](wxDialog* page) {
            page->Move(to);
            return ID_WIZARD_FORWARD;
        };
    };
    PageScript script({moveAndGo(wxPoint(37, 41)), moveAndGo(wxPoint(90, 12)), PageScript::Ends(ID_WIZARD_FORWARD)});

    EXPECT_TRUE(handler.RunWizard(0));

    ASSERT_EQ(3u, script.m_shown.size());
    EXPECT_EQ(centred, script.m_shown[0].position);
    EXPECT_EQ(wxPoint(37, 41), script.m_shown[1].position);
    EXPECT_EQ(wxPoint(90, 12), script.m_shown[2].position);
}

TEST_F(WizardRunTest, CancelEndsWithoutAskingTheProcedure)
{
    TableProcedure procedure({{0, true, 1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    PageScript script({PageScript::Ends(ID_WIZARD_FORWARD), PageScript::Ends(wxID_CANCEL)});

    EXPECT_FALSE(handler.RunWizard(0));
    EXPECT_EQ(2u, script.m_shown.size());
    EXPECT_EQ(1u, procedure.m_calls.size());
}

TEST_F(WizardRunTest, MissingPagesEndTheRunWithFalse)
{
    struct Case {
        const char* what;
        int start;
        std::vector<TableProcedure::Step> steps;
        size_t shown;
    };
    const Case cases[] = {
        {"start id never added", 7, {}, 0},
        {"next id never added", 0, {{0, true, 9}}, 1},
        {"null page", 0, {{0, true, 3}}, 1},
    };
    for (const Case& c : cases) {
        TableProcedure procedure(c.steps);
        CWizardHandler handler(procedure, wxDefaultSize);
        Register(handler);
        handler.AddWizardPage(3, nullptr, nullptr);
        PageScript script({PageScript::Ends(ID_WIZARD_FORWARD)});
        EXPECT_FALSE(handler.RunWizard(c.start)) << c.what;
        EXPECT_EQ(c.shown, script.m_shown.size()) << c.what;
    }
}

TEST_F(WizardRunTest, AddingAnIdAgainReplacesItsPage)
{
    TableProcedure procedure({{0, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    handler.AddWizardPage(0, m_pages[2].get(), nullptr);
    PageScript script({PageScript::Ends(ID_WIZARD_FORWARD)});

    EXPECT_TRUE(handler.RunWizard(0));
    ASSERT_EQ(1u, script.m_shown.size());
    EXPECT_EQ(m_pages[2].get(), script.m_shown[0].page);
    ASSERT_EQ(1u, procedure.m_calls.size());
    EXPECT_EQ(nullptr, procedure.m_calls[0].data);
}

TEST_F(WizardRunTest, HandlerRunsAgainWithASizeWorkedOutAnew)
{
    TableProcedure procedure({{0, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    Register(handler);
    {
        PageScript script({PageScript::Ends(ID_WIZARD_FORWARD)});
        EXPECT_TRUE(handler.RunWizard(0));
    }
    const wxSize grown = LargestPage() + wxSize(50, 40);
    m_pages[1]->SetSize(grown);
    PageScript script({PageScript::Ends(ID_WIZARD_FORWARD)});
    EXPECT_TRUE(handler.RunWizard(0));
    ASSERT_EQ(1u, script.m_shown.size());
    EXPECT_EQ(grown, script.m_shown[0].size);
}

// The pages really shown under the display: the buttons, Escape, Enter and the close box
// end the modal loop with their codes.
class WizardShownPageTest : public testing::Test {
protected:
    // Runs the page modally and performs the steps once it is on screen.
    int RunShown(CWizardDialog& page, std::function<void()> steps)
    {
        return testing_support::RunModal(page, [&page, steps] {
            page.Raise();
            Settle();
            steps();
        });
    }

    static void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
    }
};

TEST_F(WizardShownPageTest, ButtonsEndTheLoopWithTheirIds)
{
    for (int id : {static_cast<int>(ID_WIZARD_FORWARD), static_cast<int>(ID_WIZARD_BACK), static_cast<int>(wxID_CANCEL)}) {
        PagePtr page = MakePage("Page");
        const int code = RunShown(*page, [&page, id] {
            auto* button = static_cast<wxButton*>(page->FindWindow(id));
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(button);
            button->ProcessWindowEvent(click);
        });
        EXPECT_EQ(id, code);
    }
}

TEST_F(WizardShownPageTest, CloseBoxCancels)
{
    PagePtr page = MakePage("Page");
    EXPECT_EQ(wxID_CANCEL, RunShown(*page, [&page] { page->Close(); }));
}

TEST_F(WizardShownPageTest, EscapeCancels)
{
    PagePtr page = MakePage("Page");
    EXPECT_EQ(wxID_CANCEL, RunShown(*page, [&page] {
                  EXPECT_TRUE(shell_test::PressKey(*page, shell_test::kKeyEscape));
                  Settle();
                  if (page->IsModal())
                      page->EndModal(-2);
              }));
}

TEST_F(WizardShownPageTest, EnterPressesTheForwardButtonOnlyWhileEnabled)
{
    PagePtr owner(new TestPage("Page", wxSize(200, 150), nullptr, true));
    CWizardDialog& page = *owner;
    page.CreatePageFrame(&page);
    bool endedWhileDisabled = false;
    const int code = RunShown(page, [&page, &endedWhileDisabled] {
        EXPECT_TRUE(shell_test::PressKey(page, shell_test::kKeyReturn));
        Settle();
        endedWhileDisabled = !page.IsModal();
        page.EnableForwardButton(true);
        page.FindWindow(ID_WIZARD_FORWARD)->SetFocus();
        Settle();
        EXPECT_TRUE(shell_test::PressKey(page, shell_test::kKeyReturn));
        Settle();
        if (page.IsModal())
            page.EndModal(-2);
    });
    EXPECT_FALSE(endedWhileDisabled);
    EXPECT_EQ(ID_WIZARD_FORWARD, code);
}

TEST_F(WizardShownPageTest, ShownPagesKeepTheCommonSizeAndTheMovedPlace)
{
    PagePtr first = MakePage("zero", wxSize(200, 260));
    PagePtr second = MakePage("one", wxSize(320, 150));
    wxSize common = first->GetSize();
    common.IncTo(second->GetSize());
    TableProcedure procedure({{0, true, 1}, {1, true, -1}});
    CWizardHandler handler(procedure, wxDefaultSize);
    handler.AddWizardPage(0, first.get(), nullptr);
    handler.AddWizardPage(1, second.get(), nullptr);

    wxSize firstShown, secondShown;
    wxPoint secondPlace;
    const auto firstPage = testing_support::DriveDialog<CWizardDialog>([&](CWizardDialog& page) {
        Settle();
        firstShown = page.GetSize();
        page.Move(60, 70);
        Settle();
        page.EndModal(ID_WIZARD_FORWARD);
    });
    const auto secondPage = testing_support::DriveDialog<CWizardDialog>([&](CWizardDialog& page) {
        Settle();
        secondShown = page.GetSize();
        secondPlace = page.GetPosition();
        page.EndModal(ID_WIZARD_FORWARD);
    });
    bool finished = false;
    wxTEST_DIALOG(finished = handler.RunWizard(0), firstPage, secondPage);

    EXPECT_TRUE(finished);
    EXPECT_EQ(common, firstShown);
    EXPECT_EQ(common, secondShown);
    EXPECT_EQ(wxPoint(60, 70), secondPlace);
}

}  // namespace
