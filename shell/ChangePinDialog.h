#pragma once

#include <cstdint>

#include <wx/dialog.h>
#include <wx/string.h>

#include "core/PinPolicy.h"

class CSecureTextControl;
class wxButton;
class wxStaticBitmap;
class wxStaticText;

// The dialog in which the user types a current code and a new code twice: change PIN,
// change PUK, change transport PIN, unlock the PIN with the PUK and initialise the PIN
// with the PUK. While the user types it checks the lengths (bytes of the UTF-8 form, the
// form the token receives) and the confirmation, and, when the token has PIN policy
// rules, judges the new code against them with six traffic lights and a verdict line.
class CChangePinDialog : public wxDialog {
public:
    // minLength and maxLength of 0 stand for 4 and 8. policy is read only with policyMode;
    // the dialog keeps its own copy. signature names the code a change sets the signature PIN.
    CChangePinDialog(wxWindow* parent, const wxString& tokenName, int32_t minLength, int32_t maxLength, bool countLow,
                     bool finalTry, bool changePuk, bool unlock, bool firstAttempt, bool transport, bool initialise,
                     bool policyMode, const CPinPolicy& policy, bool signature);

    // The typed secrets (never the mask characters), read after a confirmed modal loop.
    wxString GetOldPin() const;
    wxString GetNewPin() const;

private:
    enum Light { LIGHT_LENGTH, LIGHT_EQUALITY, LIGHT_DISTANCE, LIGHT_CLASSES, LIGHT_SIMILARITY, LIGHT_RESTRICTION,
                 LIGHT_COUNT };
    enum Rule { RULE_DISTANCE, RULE_CLASSES, RULE_HISTORY, RULE_RESTRICTION, RULE_COUNT };
    enum Row { ROW_FIRST_LENGTH, ROW_MINIMUM, ROW_MAXIMUM, ROW_EQUAL, ROW_COUNT };

    struct Checks {
        bool firstLengthOk;
        bool newMinOk;
        bool newMaxOk;
        bool equalOk;
        bool AllPass() const { return firstLengthOk && newMinOk && newMaxOk && equalOk; }
        bool operator==(const Checks& other) const;
    };

    bool IsPukWording() const { return m_changePuk || m_unlock || m_initialise; }
    bool ChecksFirstField() const { return m_unlock || m_initialise; }
    // Picks the PUK or the PIN form of a text.
    wxString Wording(const char* puk, const char* pin) const;

    void CreateWarningLines(wxSizer* column, bool finalTry, bool firstAttempt);
    void CreateFieldRows(wxSizer* column, const wxString& tokenName);
    void CreatePolicyBlock(wxSizer* column);
    void CreateCheckRows(wxSizer* column);
    wxSizer* CreateButtonRow();

    Checks Evaluate() const;
    // Runs the checks on the fields as they are now and shows their results.
    void Recheck();
    void UpdatePolicyLights(bool checksChanged);
    void UpdateRuleLight(Light light, Rule rule, uint32_t status, uint32_t& lastStatus, const CByteBuffer& candidate);
    void UpdateCheckRows();
    void SetLight(Light light, const char* picture);
    // What the light's rule asks for, in words.
    wxString LightNeed(Light light) const;

    void OnTextChanged(wxCommandEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    bool IsField(const wxObject* object) const;

    bool m_changePuk;
    bool m_unlock;
    bool m_transport;
    bool m_initialise;
    bool m_signature;
    bool m_policyMode;
    CPinPolicy m_policy;
    int32_t m_minLength;
    int32_t m_maxLength;

    CSecureTextControl* m_firstField = nullptr;
    CSecureTextControl* m_newField = nullptr;
    CSecureTextControl* m_confirmField = nullptr;
    wxButton* m_okButton = nullptr;

    Checks m_checks{};

    wxStaticBitmap* m_lights[LIGHT_COUNT] = {};
    // The lights shown red: the rules the verdict names.
    bool m_red[LIGHT_COUNT] = {};
    wxStaticText* m_verdict = nullptr;
    // The verdict's lines are as wide as the lights above it, where the screen allows.
    int m_verdictWidth = 0;
    wxString m_ruleTexts[RULE_COUNT];
    uint32_t m_lastDistanceStatus = 0x6985;
    uint32_t m_lastClassesStatus = 0x6985;
    uint32_t m_lastRestrictionStatus = 0x6985;

    wxStaticBitmap* m_rowIcons[ROW_COUNT] = {};
};
