#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "shell/WizardProcedure.h"

class CTokenMonitor;
class CWizardHandler;
class COLPUWzdPage1a;
class COLPUWzdPage1b;
class COLPUWzdPage2;
class COLPUWzdPage3;
class COLPUWzdPage4;
class COLPUWzdPage5a;
class COLPUWzdPage5b;
class wxWindow;

// The off-line PIN unlock: the user reads a challenge off the token to the helpdesk, types
// the helpdesk's response and a new PIN; the token checks the response and, when it is right,
// takes the new PIN without the PUK. The wizard runs on the GUI thread and talks to the token
// between its pages, on a thread of its own while the event loop runs under a busy box.
class COLPUWizard : public IWizardProcedure {
public:
    enum PageId { PAGE_WELCOME, PAGE_NOT_POSSIBLE, PAGE_ALGORITHM, PAGE_CHALLENGE, PAGE_RESPONSE, PAGE_SUCCESS,
                  PAGE_FAILURE };

    // The response the helpdesk computes has this many bytes, whatever the algorithm.
    static constexpr CK_ULONG kResponseLength = 8;

    COLPUWizard(wxWindow* parent, CTokenMonitor* monitor, CK_SLOT_ID slot);
    ~COLPUWizard() override;
    COLPUWizard(const COLPUWizard&) = delete;
    COLPUWizard& operator=(const COLPUWizard&) = delete;

    // Runs the pages from the welcome page, or from the page that says the unlock is not
    // possible when the token's credential is missing, locked or to be changed.
    void Run();
    int NextPage(int currentPageId, bool forward, void* data) override;

    // Reads the challenge of the algorithm chosen on step 1 into step 2, with the serial number;
    // false when a shut-down ended the wait for the token.
    bool ReadUnlockChallenge();
    // Hands the response to the token and, when it is accepted, sets the new PIN; the next page:
    // success, failure, or -1 when the wizard ends.
    int VerifyUnlockResponse();

private:
    // After a failed unlock: the failure page with the tries left, or -1 when the credential's
    // state cannot be read or a shut-down ended the wait.
    int ShowFailure();

    wxWindow* m_parent;
    CTokenMonitor* m_monitor;
    CK_SLOT_ID m_slot;
    COLPUWzdPage1a* m_welcome;
    COLPUWzdPage1b* m_notPossible;
    COLPUWzdPage2* m_algorithm;
    COLPUWzdPage3* m_challenge;
    COLPUWzdPage4* m_response;
    COLPUWzdPage5a* m_success;
    COLPUWzdPage5b* m_failure;
    std::unique_ptr<CWizardHandler> m_handler;
};

// The text with a blank after every fourth character ("ABCD1234EF" gives "ABCD 1234 EF").
wxString GroupInFours(const wxString& text);
