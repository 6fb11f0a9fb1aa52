#pragma once

#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDLookup.h"

class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;

// "Certificate Expiration Warning": the digital IDs of the user's "MY" store that have expired or
// expire within the warning period. At start-up it lists those on a token and offers to stop
// warning about them; the user's choice is remembered per certificate under the current user's key
// (one subkey named by the SHA-1 thumbprint), and remembered certificates are not listed at
// start-up again. Opened from the digital IDs list it lists every ID that list marks as expiring.
class CExpirationDialog : public wxDialog, public IDigitalIDSink {
public:
    enum {
        ID_EXPIRATION_VIEW = 1100,
        ID_EXPIRATION_LIST = 1101,
    };

    CExpirationDialog(wxWindow* parent, bool startup);
    ~CExpirationDialog() override;

    int GetCertificateCount() const { return static_cast<int>(m_records.size()); }
    const CDigitalID& GetCertificate(size_t row) const { return *m_records[row]; }

    // At start-up drops a remembered certificate; else appends its row.
    void AddDigitalID(std::unique_ptr<CDigitalID> record) override { AddCertificate(std::move(record)); }
    void AddCertificate(std::unique_ptr<CDigitalID> record);
    static bool IsWarningSuppressed(const CDigitalID& record);
    // Remembers every listed certificate, all in one write; false, with the reason, when none
    // could be.
    bool RememberCertificates(wxString& failure);
    void ClearList();

private:
    void BuildLayout(int warnDays);
    void OnItemSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnViewCertificate(wxCommandEvent& event);

    wxListCtrl* m_list = nullptr;
    wxButton* m_view = nullptr;
    wxCheckBox* m_check = nullptr;
    wxWindow* m_parent;
    long m_selected = -1;
    bool m_startup;
    std::vector<std::unique_ptr<CDigitalID>> m_records;  // one per row, in row order

    wxDECLARE_EVENT_TABLE();
};

// The key below the current user's root that remembers the warnings not to repeat.
extern const wxString kAboutToExpireKey;
