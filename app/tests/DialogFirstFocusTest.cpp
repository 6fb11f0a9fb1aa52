// Where the keys are when a dialog comes up on a desktop, with a window manager that gives the
// keyboard to each window that comes up.
#include <functional>
#include <memory>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "integration/PelquistDialog.h"
#include "integration/UnknownATRDialog.h"
#include "integration/UnknownJavaCardDialog.h"
#include "integration/Vantrosk.h"
#include "integration/VantroskDialog.h"
#include "testing/GuiTest.h"
#include "testing/WindowManager.h"
#include "tokenops/InitTokenDialog.h"

using namespace testing_support;

namespace {

// A blank token of the multi-factor Java Card model, and one that holds data.
const wxString kBlankModel = "19C404000004000D";

std::unique_ptr<wxDialog> TokenForm(bool wipe, bool biometric)
{
    return std::make_unique<CInitTokenDialog>(nullptr, "Demo token", 4, 8, nullptr, wipe, false, false, biometric,
                                              true, kBlankModel, !wipe);
}

std::unique_ptr<wxDialog> BrowserInstaller(bool browserFound, const wxString& text)
{
    auto dialog = std::make_unique<CPelquistDialog>(nullptr);
    if (browserFound)
        dialog->AddBrowser("Firefox", "/opt/firefox/firefox");
    dialog->SetMessage(text);
    return dialog;
}

std::unique_ptr<wxDialog> EntrustInstaller(CVantrosk& vantrosk)
{
    auto dialog = std::make_unique<CVantroskDialog>(nullptr, vantrosk, true);
    dialog->SetMessage("Please press the Install button to install Kestrova in Entrust.");
    dialog->EnableAction(true);
    return dialog;
}

// The card's key is a value to read: the keys start elsewhere.
std::unique_ptr<wxDialog> UnknownJavaCard()
{
    const unsigned char identification[] = {0x01, 0xA2};
    return std::make_unique<CUnknownJavaCardDialog>(nullptr, nullptr, 0, "Reader", identification,
                                                    sizeof identification);
}

// A control the user works with: a read-only field takes no input, whatever the toolkit lets it.
bool TakesInput(const wxWindow& control)
{
    const auto* field = dynamic_cast<const wxTextCtrl*>(&control);
    return control.IsEnabled() && control.AcceptsFocusFromKeyboard() && (!field || field->IsEditable());
}

wxString Describe(const wxWindow* control)
{
    if (!control)
        return "no control";
    return control->GetClassInfo()->GetClassName() + wxString(" \"") + control->GetName() + "\"";
}

class DialogFirstFocusTest : public GuiTest {
protected:
    WindowManager manager;
    CVantrosk vantrosk;
};

// Each dialog comes up with its keys on the first control that takes input, never on a value or
// a text to read.
TEST_F(DialogFirstFocusTest, EachDialogOpensOnAControlThatTakesKeys)
{
    ASSERT_TRUE(manager.IsOk());
    const struct {
        const char* name;
        std::function<std::unique_ptr<wxDialog>()> open;
    } cases[] = {
        {"Initialise Token", [] { return TokenForm(false, false); }},
        {"Wipe Token", [] { return TokenForm(true, false); }},
        {"Wipe Token of a biometric token", [] { return TokenForm(true, true); }},
        {"Brisquet with a browser", [] { return BrowserInstaller(true, "Please select a browser from the list."); }},
        {"Brisquet without a browser", [] { return BrowserInstaller(false, "Unable to find any Firefox browser."); }},
        {"Vantrosk", [this] { return EntrustInstaller(vantrosk); }},
        {"Unknown Java Card", [] { return UnknownJavaCard(); }},
        {"Unknown ATR", [] { return std::make_unique<CUnknownATRDialog>(nullptr, "3B021450", "Kestrova CSP"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wxDialog> dialog = c.open();
        dialog->Show();
        ASSERT_TRUE(Active(*dialog));
        ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() != nullptr; }));
        const wxWindow* focus = wxWindow::FindFocus();
        EXPECT_EQ(wxGetTopLevelParent(const_cast<wxWindow*>(focus)), dialog.get()) << Describe(focus);
        EXPECT_TRUE(focus && TakesInput(*focus)) << Describe(focus);
        dialog->Hide();
        dialog.reset();
        ProcessPendingEvents();
    }
}

}  // namespace
