#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include "core/ByteBuffer.h"
#include "shell/TokenEventHold.h"
#include "shell/WindowStateRecorder.h"
#include "tokenops/TokenObjectRecord.h"

class CMainWindow;
class CThreadEvent;
class CTokenState;
class CTrevalo;
class wxButton;
class CTokenObjectList;
class wxImageList;
class wxListEvent;

// Lists the PKCS #11 objects of the token in one slot: the public ones at once, the private
// ones after a login. Certificates can be viewed, values saved and labels changed, as the
// main window's switches allow. The dialog owns one read/write session for its whole life
// and logs it in at most once, when a command first needs the PIN. Its calls into the module
// (the session's opening, the token's fresh reads, the searches in CEnumTokenObjectsThread, the
// object reads and label changes) run off the GUI thread behind a busy box, while the GUI thread
// waits in the event loop, so that the window answers and a shut-down ends the wait; the session's
// end (logout and close) runs on a thread of its own, left to finish alone. The rows are drawn from the records as they are shown
// (CTokenObjectList). A slot change that arrives while a command waits (a box, a prompt, a
// search) is applied once the command has ended: no command finds its records or its session
// gone under it.
class CShowTokenObjectsDialog : public wxDialog, public CWindowStateRecorder {
public:
    CShowTokenObjectsDialog(CMainWindow* parent, CK_SLOT_ID slot, CTrevalo* application);
    ~CShowTokenObjectsDialog() override;

    // Saves the window's place and size, then ends the modal loop.
    void EndModal(int code) override;

    // Opens the session and lists the public objects. False when the session cannot be
    // opened; a search that fails is reported at once, and the rows found before it stay
    // unless the token went meanwhile (then the dialog shows no token until it returns).
    bool LoadPublicObjects();

    // Whether the user gave up reading the token's objects (or a shut-down cut it short) as the
    // dialog was made: it has nothing to show then, and is not shown.
    bool ReadGivenUp() const { return m_readGivenUp; }

private:
    void CreateButtons();
    void LayOut();
    void ReportLoadFailure(wxWindow* parent);
    // Runs one search behind the busy box; nothing, and no records, when a shut-down ended it first.
    std::optional<CK_RV> FindObjects(bool privateObjects, std::vector<TokenObjectRecord>& found);
    // Appends the records as rows (taking them) and reports a search that failed; whether the search ended
    // by itself (not cut short).
    bool ListFound(bool privateObjects, std::vector<TokenObjectRecord>& found, const std::optional<CK_RV>& rv);
    // Both of the above; whether the search ended by itself.
    bool SearchObjects(bool privateObjects);
    // Logs the session in when it is not yet; false when the command is to end.
    bool LoginOnDemand(bool forEditLabel);
    bool ReadObjectValue(CK_OBJECT_HANDLE handle, CByteBuffer& value, const wxString& emptyText);
    void CloseSession();
    // Opens the dialog's session, read-only on a write-protected token, off the GUI thread (the
    // caller shows the busy box).
    std::optional<CK_RV> OpenSession();
    // Whether the session still reaches the token: one that was removed meanwhile closed it.
    // Nothing when the wait was given up.
    std::optional<bool> IsSessionAlive();
    // What could not be read is not shown: the dialog ends, or is never shown.
    void EndForAGivenUpRead();
    void ShowNoToken(const CTokenState& state);
    void ApplySelection(long row);
    void EnableObjectCommands(bool view, bool save, bool editLabel);
    CTokenState CurrentState() const;
    // A fresh read of the token behind the busy box; nothing when a shut-down ended the wait.
    std::optional<CTokenState> RefreshedState();
    const TokenObjectRecord* SelectedRecord() const;

    void ApplySlotChange(CK_SLOT_ID slot);
    void ShowPrivateObjects();
    void SaveSelectedObject();
    void ViewSelectedCertificate();
    void EditSelectedLabel();
    void WriteLabel(long row, const wxString& label);
    void OnShowPrivateObjects(wxCommandEvent& event);
    void OnSaveObject(wxCommandEvent& event);
    void OnViewCertificate(wxCommandEvent& event);
    void OnEditLabel(wxCommandEvent& event);
    void OnObjectSelected(wxListEvent& event);
    void OnObjectActivated(wxListEvent& event);
    void OnListClick(wxMouseEvent& event);
    void OnSlotChanged(CThreadEvent& event);

    CMainWindow* m_parent;
    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
    bool m_sessionOpen = false;
    bool m_loggedIn = false;
    bool m_publicLoaded = false;
    bool m_readGivenUp = false;
    long m_selectedRow = -1;
    CByteBuffer m_shownSerial;  // the token whose objects are listed
    wxImageList* m_images;
    CTokenObjectList* m_list;
    wxButton* m_view = nullptr;
    wxButton* m_save = nullptr;
    wxButton* m_editLabel = nullptr;
    wxButton* m_showPrivate = nullptr;
    CTokenEventHold m_tokenEvents;

    wxDECLARE_EVENT_TABLE();
};
