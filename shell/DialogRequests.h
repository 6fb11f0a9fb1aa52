#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

class CPinPolicy;
class CTrevalo;
class wxEvtHandler;
class wxWindow;

// The input and output records of the blocking requests that worker threads send to the
// dialog dispatcher. They live on the sending worker's stack until the GUI thread answers.

// 803: a message box. Output: none; the result is the button chosen.
struct MessageDialogRequest {
    long style = 0; // the message box style (wxICON_ERROR, wxYES_NO, ...)
    wxString caption;
    wxString text;
};

// 808: the PIN entry dialog. Output: the PIN typed (wxString).
struct PinEntryRequest {
    wxString tokenName;
    uint32_t minLength = 0;
    uint32_t maxLength = 0;
    uint32_t triesLeft = 0;
    uint32_t maxTries = 0;
    bool notCountLow = true;
    bool finalTry = false;
    bool firstAttempt = true;
};

// 809: a file chooser. Output: the chosen path (wxString).
struct FileDialogRequest {
    wxString message;
    wxString defaultDirectory;
    wxString defaultFile;
    wxString wildcard;
    long style = 0; // wxFD_OPEN, wxFD_SAVE, ...
};

// 800: the token initialisation dialog. Output: InitTokenAnswer.
struct InitTokenRequest {
    uint32_t minPinLength = 0;
    uint32_t maxPinLength = 0;
    bool wipe = false;
    bool pukCountLow = false;
    bool pukFinalTry = false;
    bool biometricWithoutFingers = false;
    bool firstAttempt = true;
    bool noCodes = false;
    wxString tokenLabel;
    wxString tokenModel;
    bool notInitialised = false;
    CTrevalo* application = nullptr;
};

struct InitTokenAnswer {
    wxString pin;
    wxString puk;
    wxString label;
    wxString caCertificateDirectory;
    bool pinRequested = false;
    bool biometric = false;
    bool reserved = false; // always written false
};

// 805: the change PIN dialog. Output: ChangePinAnswer.
struct ChangePinRequest {
    uint32_t minLength = 0;
    uint32_t maxLength = 0;
    bool countLow = false;
    bool finalTry = false;
    bool unlock = false;
    bool changePuk = false;
    bool firstAttempt = true;
    bool transport = false;
    bool initialise = false;
    bool signature = false;  // the code changed is the signature PIN
    wxString tokenName;
    bool policyMode = false;
    const CPinPolicy* policy = nullptr;
};

struct ChangePinAnswer {
    wxString oldCode; // the code of the dialog's first field
    wxString newCode;
};

// 806: the PIN timeout dialog. Output: the new timeout in seconds (int32_t), -1 when switched off.
struct PinTimeoutRequest {
    int32_t currentTimeout = 0;
    wxString tokenLabel;
};

// 810: the fingerprint enrolment dialog. Output: none; the result is the dialog's end code.
struct EnrolRequest {
    CTrevalo* application = nullptr;
    wxString tokenName;
    wxString puk; // known in advance, or empty
    CK_SLOT_ID slot = 0;
    bool pukCountLow = false;
    bool pukFinalTry = false;
    bool userPinNotInitialised = false;
    bool startedByInitialisation = false;
    bool firstTime = true;
};

// Blocking requests a worker thread sends to the dispatcher; each returns the request's result.
// Never call them on the GUI thread.
int RequestBusyShow(wxEvtHandler* dispatcher, const wxString& text);
int RequestBusyHide(wxEvtHandler* dispatcher);
int RequestMessage(wxEvtHandler* dispatcher, long style, const wxString& caption, const wxString& text);

// Shows the PIN entry dialog for the request over the parent, in the form the request asks
// for (tries counted, or only flagged); on OK the PIN is written. Returns the end code.
int AskPinInDialog(wxWindow* parent, const PinEntryRequest& request, wxString& pin);
