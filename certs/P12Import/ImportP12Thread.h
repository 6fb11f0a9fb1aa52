#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/thread.h>

class CTrevalo;
class wxEvtHandler;
struct P12ImportHandle;

// The worker that writes the digital IDs of a PKCS #12 file (and, when asked, its CA
// certificates) to the token of a slot, with the values of the "Import Digital ID" dialog,
// and tells the user how it went. The password is wiped as soon as the file has taken it and
// on every way out. It deletes itself when it ends and tells its owner with ID_EVT_WORKER_DONE.
class CImportP12Thread : public wxThread {
public:
    CImportP12Thread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot, bool importCaCertificates,
                     bool useCustomLabel, const wxString& label, const wxString& password, const wxString& path);
    ~CImportP12Thread() override;

protected:
    ExitCode Entry() override;

private:
    // The outcome to report; none when the user cancelled the login, which ends quietly.
    std::optional<CK_RV> Import();
    CK_RV WriteToToken(P12ImportHandle* handle, CK_SESSION_HANDLE session);
    void Report(CK_RV rv);

    wxEvtHandler* m_owner;
    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
    bool m_importCaCertificates;
    bool m_useCustomLabel;
    wxString m_label;
    wxString m_password;
    wxString m_path;
    // Private keys of the file that match none of its certificates: they are not imported.
    uint32_t m_looseKeys = 0;
    // Why the chosen file was refused unread, when it was; reported in place of a code.
    wxString m_refusal;
};
