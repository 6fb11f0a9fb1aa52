#include "shell/BusyDialog.h"

#include <algorithm>
#include <utility>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "shell/DialogTitleRoom.h"
#include "shell/ShownInPlace.h"

namespace {

// The busy boxes on screen now.
int g_boxesShown = 0;

bool OffersCancel(ModuleCallKind kind)
{
    return kind == ModuleCallKind::MayBeGivenUp;
}

// A box the user may give up has a title bar with its close box. The others have none: some
// window managers (openbox) put a close box on every title bar, whatever the window asks for, and
// a box that cannot be closed offers none.
long BoxStyle(ModuleCallKind kind)
{
    return OffersCancel(kind) ? wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX : 0;
}

}  // namespace

CBusyDialog::CBusyDialog(wxWindow* parent, ModuleCallKind kind, std::function<void()> cancel)
    : wxDialog(parent, wxID_ANY, _("Working..."), wxDefaultPosition, wxDefaultSize, BoxStyle(kind)),
      m_cancel(OffersCancel(kind) ? std::move(cancel) : nullptr)
{
    m_message = new wxStaticText(this, wxID_ANY, " ");
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER));

    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(m_message, 0, wxEXPAND);
    // "This": whatever the message above says is under way, a change or a login alike.
    if (!OffersCancel(kind))
        texts->Add(new wxStaticText(this, wxID_ANY, _("This cannot be stopped once it has begun.")), 0,
                   wxEXPAND | wxTOP, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
    row->Add(texts, 1, wxEXPAND | wxALL, 20);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    if (OffersCancel(kind)) {
        m_cancelButton = new wxButton(this, wxID_CANCEL, _("&Cancel"));
        column->Add(m_cancelButton, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
        Bind(wxEVT_BUTTON, &CBusyDialog::OnCancel, this, wxID_CANCEL);
    } else {
        // Escape would press the dialog's cancel and hide the box under the running work.
        SetEscapeId(wxID_NONE);
    }
    SetSizerAndFit(column);
    // A box narrower than its title has the window manager cut the title short ("Wor…g…").
    if (HasFlag(wxCAPTION))
        SetMinSize(wxSize(std::max(GetMinWidth(), CDialogTitleRoom::TitleBarWidth(*this)), GetMinHeight()));
    Bind(wxEVT_CLOSE_WINDOW, &CBusyDialog::OnClose, this);
}

CBusyDialog::~CBusyDialog()
{
    if (m_shown)
        --g_boxesShown;
}

bool CBusyDialog::Show(bool show)
{
    if (show == m_shown)
        return false;
    m_shown = show;
    g_boxesShown += show ? 1 : -1;
    // A stale "shown" in the toolkit's record would make the show below do nothing.
    if (show && wxDialog::IsShown())
        wxDialog::Show(false);
    // Shown where it was placed, at its own size, whatever window came before.
    if (show)
        CShownInPlace::MakeOnServer(*this);
    const bool changed = wxDialog::Show(show);
    // Escape and Return go to the one control that takes them.
    if (show && m_cancelButton)
        m_cancelButton->SetFocus();
    return changed;
}

void CBusyDialog::SetMessage(const wxString& text)
{
    m_message->SetLabel(text);
    Fit();
    Layout();
    CentreOverShownOwner();
}

// A dialog still being made (a read before its first show) is not on screen yet, and has no
// place of its own: the box stands over the window the dialog will come up over.
void CBusyDialog::CentreOverShownOwner()
{
    const wxWindow* owner = GetParent();
    while (owner && !owner->IsShownOnScreen())
        owner = owner->GetParent();
    if (!owner) {
        Centre(wxBOTH);
        return;
    }
    const wxRect over = owner->GetScreenRect();
    const wxSize size = GetSize();
    Move(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
}

void CBusyDialog::SetBusyCursor(bool on)
{
    if (on) {
        wxBeginBusyCursor();
        return;
    }
    while (wxIsBusy())
        wxEndBusyCursor();
}

bool CBusyDialog::AnyShown()
{
    return g_boxesShown > 0;
}

void CBusyDialog::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto()) {
        // The close box gives up the read; the box itself goes with its wait, by its owner's hand.
        if (m_cancel)
            m_cancel();
        event.Veto();
        return;
    }
    event.Skip();
}

void CBusyDialog::OnCancel(wxCommandEvent&)
{
    if (m_cancel)
        m_cancel();
}
