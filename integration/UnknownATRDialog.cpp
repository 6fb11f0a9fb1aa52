/*
 * Explains that a card's ATR matched no known card type and shows the ATR in a card-code field.
 * Copy to Clipboard puts a three-line report of the CSP name, the ATR and the product version on
 * the clipboard, built by the static ReportText from the texts the constructor keeps.
 */
#include "integration/UnknownATRDialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "core/Settings.h"
#include "integration/CardCodeField.h"
#include "shell/DialogHelpers.h"

wxBEGIN_EVENT_TABLE(CUnknownATRDialog, wxDialog)
    EVT_BUTTON(ID_COPY_ATR, CUnknownATRDialog::CopyAtrToClipboard)
wxEND_EVENT_TABLE()

CUnknownATRDialog::CUnknownATRDialog(wxWindow* parent, const wxString& atrText, const wxString& cspName)
    : wxDialog(parent, wxID_ANY, _("Unknown ATR")), m_atrText(atrText), m_cspName(cspName)
{
    m_atrField = CreateCardCodeField(this, atrText);

    auto* explanation = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(350, 100),
                                       wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxTE_RICH2 | wxBORDER_NONE);
    explanation->SetFont(m_atrField->GetFont());
    // The dialog's background makes the read-only text look like a label rather than a field.
    explanation->SetBackgroundColour(GetBackgroundColour());
    ShowWholeText(*explanation,
                  _("This card's answer to reset (ATR) matches no card type of the smart-card list on this computer, so "
                    "Kestrova cannot tell what card it is. Please report this ATR and the type of card to "
                    "support@holvenar.example. You can copy the ATR to the clipboard for use in e-mail messages by "
                    "clicking \"Copy to Clipboard\"."));

    auto* copy = new wxButton(this, ID_COPY_ATR, _("Co&py to Clipboard"));
    auto* close = new wxButton(this, wxID_OK, _("&Close"));
    close->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(explanation, 0, wxALL, 5);
    column->Add(CardCodeRow(m_atrField, copy), 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(close, 0, wxALL | wxALIGN_RIGHT, 5);
    // The controls' own borders alone would leave the text and the buttons against the frame.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(column, 1, wxEXPAND | wxALL, 5);
    SetSizerAndFit(margin);
    // The explanation and the ATR are read, not typed in: the keys start on Close.
    close->SetFocus();
    Layout();
    Centre(wxBOTH);
}

wxString CUnknownATRDialog::ReportText(const wxString& cspName, const wxString& atrText, const wxString& version)
{
    // Lines end in CR LF and the labels are padded to one width; CSP "X", ATR "3B 00" and an empty
    // version give "CSP    : X\r\nATR    : 3B 00\r\nVERSION: ".
    return "CSP    : " + cspName + "\r\nATR    : " + atrText + "\r\nVERSION: " + version;
}

void CUnknownATRDialog::CopyAtrToClipboard(wxCommandEvent&)
{
    // When the clipboard cannot be opened the click does nothing and says nothing.
    if (!wxTheClipboard->Open())
        return;
    // The version is read at each copy: an update installed meanwhile shows in the report.
    const wxString version = GetSettings().ReadSettingString("kestrova.product.version", "");
    // The clipboard takes ownership of the data object.
    wxTheClipboard->SetData(new wxTextDataObject(ReportText(m_cspName, m_atrText, version)));
    wxTheClipboard->Close();
}
