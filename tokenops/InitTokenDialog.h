#pragma once

#include <cstdint>
#include <vector>
#include <memory>

#include <wx/dialog.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "core/PinPolicy.h"
#include "core/TokenProfile.h"
#include "core/TokenProfileList.h"
#include "tokenops/InitTokenRules.h"

class CSecureTextControl;
class CTrevalo;
class wxButton;
class wxChoice;
class wxSizer;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
struct UnmetPolicyRule;

// Fixed ids of the dialog's own controls.
enum InitTokenControlId {
    ID_INIT_TOKEN_BROWSE_CA = 700,
    ID_INIT_TOKEN_PROFILE = 701,
};

// The dialog in which the user prepares the initialisation of a token: the card model, the
// token profile, the label, the PUK, the new user PIN and, optionally, a folder of CA
// certificates. In wipe mode the PUK is the token's current one, typed once; otherwise it is a
// new one, typed twice. Every keystroke re-checks the entries (byte lengths of the UTF-8 form
// the token receives, confirmations and, when a profile of the model names one, the PIN
// policy); OK is enabled only while they are acceptable. The dialog never talks to the token:
// the chosen profile reaches it through the registry's "Active profile".
class CInitTokenDialog : public wxDialog {
public:
    // Profile names are translated through the program's catalogues, not the application's.
    CInitTokenDialog(wxWindow* parent, const wxString& tokenLabel, int32_t minLength, int32_t maxLength,
                     CTrevalo* application, bool wipeMode, bool pukCountLow, bool pukFinalTry, bool biometric,
                     bool firstAttempt, const wxString& modelText, bool notInitialised);
    ~CInitTokenDialog() override;

    // The typed secrets (never the mask characters); empty PIN for a biometric token.
    wxString GetPuk() const;
    wxString GetPin() const;
    // The label field's text: this dialog's label is the token's, not its title.
    wxString GetLabel() const override;
    // The chosen folder without the patterns the field shows; empty when none was chosen.
    wxString GetCaCertificateDirectory() const;
    bool IsPinRequested() const { return m_pinRequested; }
    bool IsBiometric() const { return m_biometric || m_biometricByProfile; }

    // Re-checks every entry and shows the results; the handler of every text change.
    void ValidateInitTokenInput(wxCommandEvent& event);

private:
    enum Light { LIGHT_LENGTH, LIGHT_EQUALITY, LIGHT_DISTANCE, LIGHT_DIVERSIFICATION, LIGHT_SIMILARITY,
                 LIGHT_RESTRICTION, LIGHT_COUNT };
    enum Rule { RULE_DISTANCE, RULE_DIVERSIFICATION, RULE_SIMILARITY, RULE_RESTRICTION, RULE_COUNT };
    enum Result { RESULT_DISTANCE, RESULT_DIVERSIFICATION, RESULT_RESTRICTION, RESULT_COUNT };
    enum Panel { PANEL_PUK, PANEL_PIN, PANEL_COUNT };
    enum CheckRow { ROW_LABEL, ROW_PUK_MIN, ROW_PUK_MAX, ROW_PUK_EQUAL, ROW_PIN_MIN, ROW_PIN_MAX, ROW_PIN_EQUAL,
                    ROW_COUNT };

    // One traffic-light panel: the PUK's or the PIN's policy rules.
    struct PolicyPanel {
        wxStaticBitmap* lights[LIGHT_COUNT] = {};
        // The lights shown red: the rules the summary names.
        bool red[LIGHT_COUNT] = {};
        wxStaticText* summary = nullptr;
        // The summary's lines are as wide as the lights above it, where the screen allows.
        int verdictWidth = 0;
        wxString ruleTexts[RULE_COUNT];
        uint32_t results[RESULT_COUNT] = {};
        std::unique_ptr<CPinPolicy> policy;
    };

    // One check mark and its text.
    struct CheckLine {
        wxStaticBitmap* mark = nullptr;
        wxStaticText* text = nullptr;
    };

    void SetLimits(int32_t minLength, int32_t maxLength, const wxString& modelText);
    void CreateProfileList();
    void CreateControls(bool pukCountLow, bool pukFinalTry, bool firstAttempt, bool notInitialised);
    void CreatePukWarning(wxSizer* column, bool pukFinalTry, bool firstAttempt);
    void CreateDataWarning(wxSizer* column);
    void AddRow(wxSizer* column, const wxString& label, wxWindow* control);
    void AddRow(wxSizer* column, const wxString& label, wxSizer* controls);
    CSecureTextControl* CreateSecretField(const char* name, int32_t minimum, int32_t maximum, bool allowNonAscii);
    void CreateCheckLine(wxSizer* grid, CheckRow row, const wxString& text);
    void CreatePukLengthLines(wxSizer* column);
    void CreateRulesGrid(wxSizer* column);
    wxSizer* CreateCaRow();
    wxSizer* CreateButtonRow();
    wxSizer* CreatePolicyPanel(int index);
    void UpdatePolicyRuleTexts(int index);
    wxString LengthRule(int index) const;
    wxString EqualityRule(int index) const;

    void ShowModelAndProfiles();
    void ApplyProfile(const CTokenProfile& profile);
    void ApplyPinLimits(const CTokenProfile& profile);
    void ApplyPukLimits(const CTokenProfile& profile);
    void EnablePinEntries(bool enable);
    // The profile's policy for both panels; none when the profile names none.
    void LoadPolicies(const std::string& policyName);

    // Judges the entries and enables OK; the marks and lights are redrawn only where a result
    // changed, or all of them after the rules changed.
    void CheckEntries(bool showAll);
    InitTokenEntries MeasureEntries() const;
    void ShowCheckMarks();
    void ShowPanelLengthLights();
    void SetCheckMark(CheckRow row, bool met);
    bool CheckPanelPolicy(int index, bool lengthsHold);
    void FitVerdicts();
    void ShowRuleResult(int index, Light light, Rule rule, Result result, uint32_t status, const CByteBuffer& value,
                        bool always);
    bool PanelVerdict(int index) const;
    void SetLight(int index, Light light, const char* picture);
    // The rules of the panel's red lights, each with what it asks for.
    std::vector<UnmetPolicyRule> UnmetRules(int index) const;
    wxString LightNeed(int index, Light light) const;
    // A wipe has no PUK panel, a biometric token no PIN panel.
    bool HasPanel(int index) const { return m_panels[index].summary != nullptr; }

    void OnBrowseCaDirectory(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnProfileSelected(wxCommandEvent& event);

    bool m_wipeMode;
    bool m_biometric;
    InitTokenLimits m_limits;
    InitTokenModelRules m_model;
    bool m_asciiOnly = true;
    bool m_policyMode = false;
    bool m_pinRequested = true;
    bool m_biometricByProfile;
    InitTokenChecks m_checks;

    CByteBuffer m_modelBytes;
    wxString m_modelName;
    std::unique_ptr<CTokenProfileList> m_profiles;
    PolicyPanel m_panels[PANEL_COUNT];
    CheckLine m_checkLines[ROW_COUNT];

    wxTextCtrl* m_modelField = nullptr;
    wxChoice* m_profileChoice = nullptr;
    wxTextCtrl* m_labelField = nullptr;
    CSecureTextControl* m_pukField = nullptr;
    CSecureTextControl* m_pukConfirmField = nullptr;
    CSecureTextControl* m_pinField = nullptr;
    CSecureTextControl* m_pinConfirmField = nullptr;
    wxTextCtrl* m_caField = nullptr;
    wxButton* m_okButton = nullptr;
};
