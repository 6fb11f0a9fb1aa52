#pragma once

#include <wx/dialog.h>

class CCertificate;
class wxListCtrl;
class wxListBox;
class wxListEvent;
class wxStaticBitmap;
class wxStaticText;

// The "Certificate" dialog: one certificate's subject, issuer, serial number, validity,
// purposes and fingerprints, with warnings for an incomplete trust chain and for a
// certificate that has expired or soon will, and a button that saves it as PEM. It keeps a
// pointer to the caller's certificate, which must outlive it.
class CViewCertificateDialog : public wxDialog {
public:
    enum {
        ID_SAVE_TO_FILE = 1201,
        ID_SUBJECT_LIST = 1202,
        ID_ISSUER_LIST = 1203,
        ID_PURPOSES_LIST = 1204,
        ID_INFORMATION_LIST = 1205,
        ID_FINGERPRINT_LIST = 1206,
    };

    CViewCertificateDialog(wxWindow* parent, CCertificate* certificate, bool trustChainComplete);

    // The resource name of the status icon shown ("cert", "warncert", "expcert", "wexpcert").
    const wxString& GetStatusIconName() const { return m_iconName; }
    // The heading as shown, its lines joined by "\n".
    wxString GetHeading() const;

    // Handler of "&Save to File...": asks for the file, then saves to it.
    void SaveToFile(wxCommandEvent& event);
    // The save chooser's wildcard: the PEM files that SaveTo writes.
    static wxString SaveWildcard();
    // Writes the certificate as PEM to the path; a file that cannot be written is reported to
    // the user over the viewer.
    void SaveTo(const wxString& path);

private:
    void ChooseHeading(bool trustChainComplete);
    wxListCtrl* AddFieldList(wxSizer* column, const wxString& caption, int id, int proportion);
    void FillLists();
    void SizeLists();
    void OnListSelected(wxListEvent& event);
    void OnPurposeSelected(wxCommandEvent& event);

    CCertificate* m_certificate;
    wxString m_heading;
    wxString m_iconName;
    wxStaticText* m_headingText = nullptr;
    wxStaticBitmap* m_icon = nullptr;
    wxListCtrl* m_subject = nullptr;
    wxListCtrl* m_issuer = nullptr;
    wxListCtrl* m_information = nullptr;
    wxListBox* m_purposes = nullptr;
    wxListCtrl* m_fingerprints = nullptr;
};
