#include "tokenops/ShowTokenInfoDialog.h"

#include <algorithm>
#include <optional>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "core/SmartCardList.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "shell/BusyBox.h"
#include "shell/Trevalo.h"
#include "tokenops/TokenInfoRows.h"

namespace {

constexpr int ID_TOKEN_INFO_LIST = 1500;
constexpr int kListHeightStep = 4;

// What the card itself tells: the Java Card library's items, and the card type the system's
// smart-card list registers for it.
struct CardReadings {
    JavaCardItems javaCard;
    CardTypeNames cardType;
};

// Asking the card waits for whatever else uses it (another program, a busy reader): the window
// answers meanwhile. Nothing when the wait was given up or cut short by the shut-down.
std::optional<CardReadings> ReadCard(wxWindow* dialog, const CTokenState& state, CK_SLOT_ID slot)
{
    return CallBehindBusyBox<CardReadings>(dialog, _("Reading the token..."), ModuleCallKind::MayBeGivenUp, [state, slot] {
        CardReadings card;
        card.javaCard = QueryJavaCardItems(state, slot);
        LookupCalaisCard(slot, card.cardType.cardName);
        return card;
    });
}

}  // namespace

wxBEGIN_EVENT_TABLE(CShowTokenInfoDialog, wxDialog)
    EVT_LIST_ITEM_SELECTED(ID_TOKEN_INFO_LIST, CShowTokenInfoDialog::OnItemSelected)
    EVT_THREAD_MESSAGE_ID(ID_EVT_SLOT_CHANGED, CShowTokenInfoDialog::OnSlotChanged)
wxEND_EVENT_TABLE()

bool ShowsTokenInformation(const CTokenState& state)
{
    return state.IsOperational() || state.IsBlank() || state.IsLocked() || state.state == TOKEN_STATE_EXPIRED;
}

wxString NoTokenText(const CTokenState& state)
{
    if (state.state == TOKEN_STATE_ABSENT)
        return _("No token present in this slot. Please insert a token");
    return _("The token in this slot cannot be read. Take it out and insert it again, or use another token");
}

wxString NoTokenTitle(const wxString& dialog, const CTokenState& state)
{
    return state.state == TOKEN_STATE_ABSENT ? wxString::Format(_("%s (no token present)"), dialog)
                                             : wxString::Format(_("%s (token cannot be read)"), dialog);
}

CShowTokenInfoDialog::CShowTokenInfoDialog(wxWindow* parent, CK_SLOT_ID slot, CTrevalo* application)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_slot(slot),
      m_application(application),
      m_tokenEvents([this](CK_SLOT_ID changed) { ApplySlotChange(changed); })
{
    m_list = new wxListCtrl(this, ID_TOKEN_INFO_LIST, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE);
    m_list->InsertColumn(0, _("Field"));
    m_list->InsertColumn(1, _("Value"));
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();

    m_tokenEvents.Run([this] { m_readGivenUp = !FillTokenInfo(); });
    FitListToRows();

    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Token Information"));
    box->Add(m_list, 1, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(box, 0, wxEXPAND | wxALL, 5);
    column->Add(close, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(column);
    SetMinSize(GetSize());
    Layout();
    CentreOnParent(wxBOTH);
}

CTokenState CShowTokenInfoDialog::CurrentState() const
{
    const std::optional<CTokenState> state = m_application->GetTokenMonitor()->GetTokenInfo(m_slot);
    return state ? *state : CTokenState();
}

bool CShowTokenInfoDialog::FillTokenInfo()
{
    const CTokenState state = CurrentState();
    const std::optional<CardReadings> card = ReadCard(this, state, m_slot);
    if (!card)
        return false;
    SetTitle(wxString::Format(_("Token Information (%s)"), state.labelText));
    m_list->DeleteAllItems();
    for (const TokenInfoRow& row : TokenInfoRows(state, card->javaCard, card->cardType, wxDateTime::Now()))
        AddRow(row.field, row.value);
    Layout();
    return true;
}

void CShowTokenInfoDialog::AddRow(const wxString& field, const wxString& value)
{
    const long row = m_list->InsertItem(m_list->GetItemCount(), field);
    m_list->SetItem(row, 1, value);
}

void CShowTokenInfoDialog::FitListToRows()
{
    m_list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    m_list->SetColumnWidth(1, wxLIST_AUTOSIZE);
    const int width = m_list->GetColumnWidth(0) + m_list->GetColumnWidth(1) + 20;
    const int rows = m_list->GetItemCount();
    // Bounded: a list that is not on screen yet may report no rows per page at any height.
    const int limit = wxDisplay(0u).GetClientArea().GetHeight();
    for (int height = kListHeightStep; height <= limit; height += kListHeightStep) {
        m_list->SetMinSize(wxSize(width, height));
        m_list->SetSize(width, height);
        if (m_list->GetCountPerPage() >= rows)
            return;
    }
    wxRect first;
    const int rowHeight = rows > 0 && m_list->GetItemRect(0, first) ? first.GetHeight() : m_list->GetCharHeight() + 6;
    // The rows and the header, within the display.
    const int height = std::min(limit, (rows + 2) * rowHeight);
    m_list->SetMinSize(wxSize(width, height));
    m_list->SetSize(width, height);
}

void CShowTokenInfoDialog::OnItemSelected(wxListEvent& event)
{
    m_list->SetItemState(event.GetIndex(), 0, wxLIST_STATE_SELECTED);
}

void CShowTokenInfoDialog::ShowNoToken(const CTokenState& state)
{
    SetTitle(NoTokenTitle(_("Token Information"), state));
    m_list->DeleteAllItems();
    AddRow("no token", NoTokenText(state));
}

void CShowTokenInfoDialog::OnSlotChanged(CThreadEvent& event)
{
    m_tokenEvents.Receive(event.GetSlotId());
}

void CShowTokenInfoDialog::ApplySlotChange(CK_SLOT_ID slot)
{
    if (slot != m_slot)
        return;
    const CTokenState state = CurrentState();
    if (!ShowsTokenInformation(state)) {
        if (m_tokenShown)
            ShowNoToken(state);
        m_tokenShown = false;
        return;
    }
    // A token that stays in the slot is shown afresh too: its PIN may have become locked,
    // or another token may have taken its place between two events. Rows that could not be read
    // afresh are not shown for the token's: the dialog ends as the read did.
    if (!FillTokenInfo()) {
        m_readGivenUp = true;
        if (IsModal())
            EndModal(wxID_CANCEL);
        return;
    }
    m_tokenShown = true;
}
