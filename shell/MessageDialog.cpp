/*
 * Builds the program's message box from an icon, the wrapped text, and either OK or Yes and No.
 * When a countdown is asked for, a one-second timer shows the seconds left in the title and ends
 * the box as cancelled when they run out. The timer starts only when the dialog is initialised on
 * showing, so merely constructing a box starts no countdown.
 */
#include "shell/MessageDialog.h"

#include <algorithm>
#include <limits>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "shell/DialogHelpers.h"

namespace {

// A long text (a reason that names a file, a path) wraps at the width of a line of ordinary
// prose, never across the screen, a path longer than the line included; the lines a text breaks
// itself are this short already.
constexpr int kLineCharacters = 80;

wxArtID IconFor(long style)
{
    if (style & wxICON_WARNING)
        return wxART_WARNING;
    if (style & wxICON_ERROR)
        return wxART_ERROR;
    if (style & wxICON_QUESTION)
        return wxART_QUESTION;
    return wxART_INFORMATION;
}

}  // namespace

CMessageDialog::CMessageDialog(wxWindow* parent, const wxString& caption, const wxString& text, long style,
                               unsigned countdownSeconds)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_caption(caption),
      m_secondsLeft(countdownSeconds),
      m_countdown(this)
{
    auto* message = new wxStaticText(this, wxID_ANY, wxString());
    // The wrap width is 80 average characters or half the display's work area, whichever is
    // narrower: at 8 pixels a character on a 1920-pixel area, min(640, 960) = 640.
    const int lineWidth = std::min(kLineCharacters * message->GetCharWidth(), wxDisplay(this).GetClientArea().GetWidth() / 2);
    message->SetLabel(FitTextToWidth(*message, text, lineWidth, std::numeric_limits<unsigned>::max()));
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(IconFor(style), wxART_OTHER));
    icon->SetBackgroundColour(GetBackgroundColour());

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, 0, wxLEFT | wxTOP | wxBOTTOM, 20);
    row->Add(message, 0, wxALL | wxALIGN_CENTER_VERTICAL, 20);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);

    wxButton* chosen = nullptr;
    if (style & wxICON_QUESTION) {
        auto* yes = new wxButton(this, wxID_OK, _("&Yes"));
        auto* no = new wxButton(this, wxID_CANCEL, _("&No"));
        column->Add(CreateOkCancelRow(yes, no), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 15);
        // Yes is the default unless wxNO_DEFAULT asks for No.
        chosen = (style & wxNO_DEFAULT) ? no : yes;
    } else {
        chosen = new wxButton(this, wxID_OK, _("&OK"));
        column->Add(chosen, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 20);
    }
    chosen->SetDefault();
    CancelOnCloseAndEscape(*this);

    SetSizerAndFit(column);
    Layout();
    CentreOnParent(wxBOTH);
    chosen->SetFocus();
    Raise();

    Bind(wxEVT_INIT_DIALOG, &CMessageDialog::OnInitDialog, this);
    Bind(wxEVT_TIMER, &CMessageDialog::OnCountdownTick, this, m_countdown.GetId());
}

void CMessageDialog::OnInitDialog(wxInitDialogEvent& event)
{
    // Skipped so that the dialog's own initialisation still runs.
    event.Skip();
    // No countdown was asked for: the title stays as it is and no timer starts.
    if (m_secondsLeft == 0)
        return;
    ShowRemainingSeconds();
    m_countdown.Start(1000);
}

void CMessageDialog::OnCountdownTick(wxTimerEvent&)
{
    // With 3 seconds the title shows (3) at the start, (2) and (1) after the first two ticks, and
    // the third tick closes the box.
    if (--m_secondsLeft > 0) {
        ShowRemainingSeconds();
        return;
    }
    m_countdown.Stop();
    // The title goes back to the caption without a count.
    SetTitle(m_caption);
    // A box shown without ShowModal is hidden instead, since EndModal applies only to a modal one.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CMessageDialog::ShowRemainingSeconds()
{
    SetTitle(wxString::Format("%s (%u)", m_caption, m_secondsLeft));
}
