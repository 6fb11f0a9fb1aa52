#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

enum { ID_COPY_ATR = 1500 };

// Tells the user that the card's ATR is missing from the system's smart-card list and lets
// them copy a short report for our support department.
class CUnknownATRDialog : public wxDialog {
public:
    CUnknownATRDialog(wxWindow* parent, const wxString& atrText, const wxString& cspName);

    // The report: CSP name, ATR and product version, one per line, without a final line end.
    static wxString ReportText(const wxString& cspName, const wxString& atrText, const wxString& version);

private:
    void CopyAtrToClipboard(wxCommandEvent& event);

    wxString m_atrText;
    wxString m_cspName;
    wxTextCtrl* m_atrField = nullptr;

    wxDECLARE_EVENT_TABLE();
};
