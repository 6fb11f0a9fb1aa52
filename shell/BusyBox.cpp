#include "shell/BusyBox.h"

#include <utility>

#include <wx/app.h>

#include "shell/BusyDialog.h"
#include "shell/EventLoopWait.h"

CBusyBox::CBusyBox(wxWindow* owner, const wxString& text, ModuleCallKind kind)
    : m_box(new CBusyDialog(owner, kind,
                            [this] {
                                m_givenUp = true;
                                GiveUpInnermostWait();
                            })),
      m_focus(wxWindow::FindFocus())
{
    m_closeRequests.emplace(*m_box);
    m_otherWindows.emplace(m_box);
    m_box->SetMessage(text);
    m_box->Show();
    CBusyDialog::SetBusyCursor(true);
    wxTheApp->Yield(true);
}

// No yield here: a key typed as the box goes is handled once the handler that showed the box has
// finished, not in the middle of it, with its buttons not yet updated.
CBusyBox::~CBusyBox()
{
    // Given back while the box they skip is still there.
    m_otherWindows.reset();
    m_closeRequests.reset();
    // A window made insensitive loses its keyboard focus for good: the main window, disabled
    // while a dialog is still being made, would otherwise ignore every key once it closes.
    if (m_focus && m_focus->IsEnabled())
        m_focus->SetFocus();
    CBusyDialog::SetBusyCursor(false);
    m_box->Hide();
    m_box->Destroy();
    ForgetGiveUp();
}

void CBusyBox::SetMessage(const wxString& text)
{
    m_box->SetMessage(text);
    wxTheApp->Yield(true);
}

bool CBusyBox::Is(const wxObject* window) const
{
    return window == m_box;
}

std::optional<CK_RV> CallModuleBehindBusyBox(wxWindow* owner, const wxString& text, ModuleCallKind kind,
                                             std::function<CK_RV()> call, std::function<void(CK_RV)> undo)
{
    const CBusyBox busy(owner, text, kind);
    return CallModuleOffGuiThread(std::move(call), kind, std::move(undo));
}
