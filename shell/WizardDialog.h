#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;
class wxPanel;

// Button ids double as the end codes of a page's modal loop (with wxID_CANCEL).
enum {
    ID_WIZARD_FORWARD = 1801,
    ID_WIZARD_BACK = 1802,
};

// One page of a wizard: a modal dialog with the wizard's side picture, a white content
// panel that the page fills, a line and the buttons Back, forward (Next or Finish) and
// Cancel. The frame is built in two phases: the page's own constructor finishes first,
// then its creator calls CreatePageFrame, so that CreateControls and InitPageState reach
// the page's overrides.
class CWizardDialog : public wxDialog {
public:
    CWizardDialog(wxWindow* parent, const wxString& title, const wxBitmap& sidePicture,
                  const wxString& forwardLabel);
    // page is the object being built (pages pass `this`); CreatePageFrame without a page
    // builds its frame.
    CWizardDialog(CWizardDialog* page, wxWindow* parent, const wxString& title, const wxBitmap& sidePicture,
                  const wxString& forwardLabel);

    // Builds the frame of the given page, or of the page named at construction.
    void CreatePageFrame(CWizardDialog* page = nullptr);

    // Fills the content panel with the page's own controls; the base page has none.
    virtual void CreateControls(wxPanel* panel);
    // Sets the buttons' first state once every control exists; the base leaves both enabled.
    virtual void InitPageState();

    // Makes this the page that ends the wizard and says what was done: nothing is left to go back
    // to or to cancel, so it offers only its forward button (Finish), which Escape and the close
    // box press too.
    void OfferOnlyFinish();

    void ShowBackButton(bool show);
    void EnableBackButton(bool enable);
    void EnableForwardButton(bool enable);

private:
    void BuildFrame();
    static void FocusFirstField(wxPanel& panel);
    void OnForward(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);

    CWizardDialog* m_page;
    wxBitmap m_sidePicture;
    wxString m_forwardLabel;
    wxButton* m_backButton = nullptr;
    wxButton* m_forwardButton = nullptr;
    wxButton* m_cancelButton = nullptr;
};
