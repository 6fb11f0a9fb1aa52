#pragma once

#include <wx/dialog.h>

class CSecureTextControl;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

// The "Import Digital ID" dialog: the PKCS #12 file, its password, the label to give the
// digital ID on the token and whether the file's CA certificates go to the token too. OK opens
// the file with the password before the dialog ends: a file or password that will not do is
// said at once, and the dialog stays open on the field to mend (a wrong password emptied), its
// other entries kept. The import
// worker checks the rest.
class CImportP12Dialog : public wxDialog {
public:
    enum {
        ID_CUSTOM_LABEL = 1600,
        ID_BROWSE = 1601,
        ID_FILE_NAME = 1602,
        ID_LABEL = 1603,
        ID_PASSWORD = 1604,
        ID_IMPORT_CA = 1605,
    };

    explicit CImportP12Dialog(wxWindow* parent);

    wxString GetFileName() const;
    // A copy of the secret: the caller wipes it (WipeText) once it has handed it on.
    wxString GetPassword() const;
    wxString GetLabel() const override;
    bool GetImportCaCertificates() const;
    bool GetUseCustomLabel() const;

private:
    void OnTextChanged(wxCommandEvent& event);
    void OnEnter(wxCommandEvent& event);
    void OnCustomLabel(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void UpdateOk();

    wxTextCtrl* m_fileName = nullptr;
    wxCheckBox* m_importCa = nullptr;
    wxCheckBox* m_customLabel = nullptr;
    wxTextCtrl* m_label = nullptr;
    CSecureTextControl* m_password = nullptr;
    wxButton* m_ok = nullptr;
};
