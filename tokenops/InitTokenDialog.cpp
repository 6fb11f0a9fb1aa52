/*
 * Collects the label, the PUK, the PIN (unless the token is biometric) and an optional CA
 * certificate folder for initialising or wiping a token, and keeps OK disabled until the entries
 * pass. The constructor works out the length limits from the model text, builds a profile list,
 * lays out the controls and then applies a profile, which can change the limits and load a PIN
 * policy. Every text change runs CheckEntries. It measures the fields, turns the measures into
 * checks and draws them, either as check marks in a grid or, in policy mode, as traffic lights
 * with tooltips and a summary for each panel, and then enables or disables OK. OnOk saves the
 * chosen profile as the active one before it lets the dialog close, and the getters read the
 * entries afterwards.
 */
#include "tokenops/InitTokenDialog.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "certs/ImportFile.h"
#include "core/CardModelList.h"
#include "core/RegistryHelpers.h"
#include "core/Settings.h"
#include "core/Utf8Secret.h"
#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"
#include "shell/MessageHelpers.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"

namespace {

// The status that counts as a met rule. PanelVerdict passes a panel only when every stored result
// equals it, and a switched-off rule is set to it directly.
constexpr uint32_t kRulePassed = 0x9000;
// Each result of a panel is reset to this when its policy is loaded, so a rule counts as unmet
// until CheckPanelPolicy stores a status for it.
constexpr uint32_t kRuleUnchecked = 0x6985;
constexpr int kBorder = 5;
constexpr int kLightSide = 32;
constexpr int kMarkSide = 16;
constexpr int kFieldHeight = 24;
// These replace the caller's range for the PUK only, and only for a biometric token (see
// SetLimits). A profile applied later can still override them through ApplyPukLimits.
constexpr int kBiometricPukMin = 4;
constexpr int kBiometricPukMax = 8;
// SetLimits applies this cap after the biometric bounds, so a biometric model-19 token ends with a
// PUK range of 4 to 15.
constexpr int kModel19Maximum = 15;
// These are bits of CPinPolicy::PoliciesEnabled. Each bit switches on the light of one rule, and
// the check too where CheckPanelPolicy runs one.
constexpr uint8_t kMaskDistance = 0x01;
constexpr uint8_t kMaskDiversification = 0x02;
constexpr uint8_t kMaskSimilarity = 0x04;
constexpr uint8_t kMaskRestriction = 0x08;
const wxColour kYellow(255, 255, 0);

// Whether two secret fields hold the same text, without leaving copies behind.
bool SameSecret(const CSecureTextControl* first, const CSecureTextControl* second)
{
    wxString a = first->GetValue();
    wxString b = second->GetValue();
    // The comparison is made before the copies are wiped, because WipeText overwrites them.
    const bool same = a == b;
    WipeText(a);
    WipeText(b);
    return same;
}

// Loads a named icon resource as a square of side pixels: 16 for the check marks and 32 for the
// traffic lights.
wxBitmap Picture(const char* name, int side)
{
    return LoadIconResource(name, wxSize(side, side));
}

// Indexed by panel index. CreatePolicyPanel gives these names to the lights and summary of the
// panel it builds.
const char* const kPanelNames[] = {"pukLights", "pinLights"};
const char* const kSummaryNames[] = {"pukSummary", "pinSummary"};

}  // namespace

CInitTokenDialog::CInitTokenDialog(wxWindow* parent, const wxString& tokenLabel, int32_t minLength,
                                   int32_t maxLength, CTrevalo*, bool wipeMode, bool pukCountLow,
                                   bool pukFinalTry, bool biometric, bool firstAttempt, const wxString& modelText,
                                   bool notInitialised)
    : wxDialog(parent, wxID_ANY, wipeMode ? _("Wipe Token") : _("Initialise Token"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "initTokenDialog"),
      m_wipeMode(wipeMode),
      m_biometric(biometric),
      m_biometricByProfile(biometric)
{
    // Must run before CreateControls, since the secret fields and the rule texts take their limits
    // from m_limits. It reads m_biometric and m_wipeMode, which are set in the initialiser list.
    SetLimits(minLength, maxLength, modelText);
    // Defaults to ASCII only. The fields get the inverse of this value as allowNonAscii.
    m_asciiOnly = GetSettings().ReadSettingBool("kestrova.pin.limittoascii", true);
    m_checks.labelValid = !tokenLabel.empty();
    // The rule lights explain themselves in tooltips, which must come at once and stay.
    wxToolTip::SetDelay(0);
    // 32767 ms, so a tooltip stays shown for as long as the toolkit allows.
    wxToolTip::SetAutoPop(32767);
    GetSettings().GetMaskedTextWidth(this);
    // Sets m_policyMode, which decides whether CreateControls builds panels of lights or a grid of
    // check marks.
    CreateProfileList();
    CreateControls(pukCountLow, pukFinalTry, firstAttempt, notInitialised);
    // Runs after the controls exist because it fills the profile choice. Without a choice, it
    // applies the remembered profile itself.
    ShowModelAndProfiles();
    // ChangeValue sends no wxEVT_TEXT. The handlers are not bound yet in any case, and the checks
    // run explicitly below.
    m_labelField->ChangeValue(tokenLabel);

    // Bound on the dialog, so a text event from any field, the secret fields included, reruns the
    // checks.
    Bind(wxEVT_TEXT, &CInitTokenDialog::ValidateInitTokenInput, this);
    Bind(wxEVT_TEXT_ENTER, &CInitTokenDialog::OnTextEnter, this);
    Bind(wxEVT_BUTTON, &CInitTokenDialog::OnBrowseCaDirectory, this, ID_INIT_TOKEN_BROWSE_CA);
    Bind(wxEVT_BUTTON, &CInitTokenDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_CHOICE, &CInitTokenDialog::OnProfileSelected, this, ID_INIT_TOKEN_PROFILE);

    wxCommandEvent none;
    // Applies the profile the choice preselected. This does nothing when there is no choice,
    // because ShowModelAndProfiles has already applied one then.
    OnProfileSelected(none);
    // Passing true redraws the marks and lights even when the checks have not changed. That
    // matters when no profile was applied and nothing else has drawn them yet.
    CheckEntries(true);
    // Laid out once the verdicts say what the chosen profile's rules ask for.
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The keys start on the first control the user fills in, wherever the window comes up.
    if (m_profileChoice && m_profileChoice->IsEnabled())
        m_profileChoice->SetFocus();
    else
        m_labelField->SetFocus();
}

CInitTokenDialog::~CInitTokenDialog() = default;

void CInitTokenDialog::SetLimits(int32_t minLength, int32_t maxLength, const wxString& modelText)
{
    // The PIN and the PUK both start with the caller's range. Only a biometric token or a model-19
    // token changes it here.
    m_limits = {minLength, maxLength, minLength, maxLength};
    if (m_biometric) {
        m_limits.pukMin = kBiometricPukMin;
        m_limits.pukMax = kBiometricPukMax;
    }
    // The model text is hex. The bytes identify the card model here and again in
    // CreateProfileList.
    m_modelBytes = CByteBuffer::FromHex(CByteBuffer(modelText.utf8_str().data()));
    // The judgement decides whether a profile choice is shown (m_model.profileChoice) and whether
    // the model-19 cap applies. The setting, which defaults to true, is passed on as its third
    // argument.
    m_model = JudgeInitTokenModel(m_modelBytes, m_wipeMode,
                                  GetSettings().ReadSettingBool("kestrova.action.changeprofile", true));
    if (m_model.model19)
        m_limits.pinMax = m_limits.pukMax = kModel19Maximum;
}

void CInitTokenDialog::CreateProfileList()
{
    const CardMP::CCardModelList models;
    wxString modelCode;
    // For an unknown model, the name and code are cleared. The profile list then gets an empty
    // code, and the model field shows "unknown".
    if (!models.FindCardModel(m_modelBytes, m_modelName, modelCode)) {
        m_modelName.clear();
        modelCode.clear();
    }
    m_profiles = std::make_unique<CTokenProfileList>(modelCode);
    // Fixed for the dialog's lifetime: panels are used when the profile list has a PIN policy
    // profile, and the plain rule grid otherwise.
    m_policyMode = m_profiles->HasPinPolicyProfile();
}

void CInitTokenDialog::CreateControls(bool pukCountLow, bool pukFinalTry, bool firstAttempt, bool notInitialised)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Only a wipe asks for the token's current PUK, so only a wipe warns about earlier failed PUK
    // tries.
    if (pukCountLow && m_wipeMode)
        CreatePukWarning(column, pukFinalTry, firstAttempt);
    // The data-loss warning is left out when the caller says the token is not initialised yet.
    if (!notInitialised)
        CreateDataWarning(column);

    m_modelField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY,
                                  wxDefaultValidator, "model");
    m_modelField->SetBackgroundColour(GetBackgroundColour());
    // A value to read, never a place for the keys: neither the Tab key nor the toolkit's own
    // choice of a window's first focus stops on it.
    m_modelField->DisableFocusFromKeyboard();
    m_modelField->SetCanFocus(false);
    AddRow(column, _("Token Model:"), m_modelField);
    if (m_model.profileChoice) {
        m_profileChoice = new wxChoice(this, ID_INIT_TOKEN_PROFILE, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                       wxDefaultValidator, "profile");
        AddRow(column, _("Token Profile:"), m_profileChoice);
    }
    m_labelField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_PROCESS_ENTER, wxDefaultValidator, "label");
    AddRow(column, _("Token Label:"), m_labelField);
    // The panels cover only the PUK and the PIN, so in policy mode the label rule gets its own
    // check line.
    if (m_policyMode) {
        auto* labelRule = new wxFlexGridSizer(2, 0, 0);
        CreateCheckLine(labelRule, ROW_LABEL, _("Token Label must contain some characters"));
        column->Add(labelRule, 0, wxALL, kBorder);
    }

    m_pukField = CreateSecretField("puk", m_limits.pukMin, m_limits.pukMax, !m_asciiOnly);
    AddRow(column, _("Enter PUK:"), m_pukField);
    if (m_wipeMode) {
        column->Add(CreateBoldLabel(this, _("NOTE: Please enter the current PUK")), 0, wxALL, kBorder);
        // A wipe's PUK is the token's current one, typed to prove who wipes: the policy's rules
        // are for a new PUK, and a PUK set before the policy would never pass them. Only its
        // length is checked.
        if (m_policyMode)
            CreatePukLengthLines(column);
    } else {
        // A wipe has no confirm field, so m_pukConfirmField stays null there. MeasureEntries tests
        // it before use.
        m_pukConfirmField = CreateSecretField("pukConfirm", m_limits.pukMin, m_limits.pukMax, !m_asciiOnly);
        AddRow(column, _("Confirm PUK:"), m_pukConfirmField);
        if (m_policyMode)
            column->Add(CreatePolicyPanel(PANEL_PUK), 0, wxALIGN_CENTER | wxALL, kBorder);
    }

    if (!m_biometric) {
        // m_pinField and m_pinConfirmField stay null for a biometric token. EnablePinEntries
        // dereferences them, which is why each of its callers first checks that m_biometric is
        // false.
        m_pinField = CreateSecretField("pin", m_limits.pinMin, m_limits.pinMax, !m_asciiOnly);
        AddRow(column, _("Enter PIN:"), m_pinField);
        m_pinConfirmField = CreateSecretField("pinConfirm", m_limits.pinMin, m_limits.pinMax, !m_asciiOnly);
        AddRow(column, _("Confirm PIN:"), m_pinConfirmField);
        if (m_policyMode)
            column->Add(CreatePolicyPanel(PANEL_PIN), 0, wxALIGN_CENTER | wxALL, kBorder);
    }

    AddRow(column, _("Import CA Certificates:"), CreateCaRow());
    // Without a policy, every rule (label, lengths, equality) goes into one check-mark grid near
    // the bottom.
    if (!m_policyMode)
        CreateRulesGrid(column);
    column->Add(CreateButtonRow(), 0, wxALIGN_RIGHT | wxALL, kBorder);
    SetSizer(column);
}

void CInitTokenDialog::CreatePukWarning(wxSizer* column, bool pukFinalTry, bool firstAttempt)
{
    // firstAttempt selects the message about an earlier wrong PUK. Otherwise the message says the
    // PUK was incorrect.
    const wxString lines[] = {
        firstAttempt ? _("The PUK has previously been entered incorrectly") : _("PUK incorrect"),
        pukFinalTry ? _("WARNING: You have only 1 attempt left!")
                    : _("WARNING: Repeated login failures may lock the token!"),
    };
    for (const wxString& line : lines)
        column->Add(CreateWarningLabel(this, line), 0, wxLEFT | wxRIGHT | wxTOP, kBorder);
}

void CInitTokenDialog::CreateDataWarning(wxSizer* column)
{
    // The second line names the action, wipe or initialise. Both versions say that all data on the
    // token will be deleted.
    const wxString text = _("WARNING!\n") + (m_wipeMode ? _("Wiping a token will delete all\nexisting data stored on it.")
                                                       : _("Initialising a token will delete all\nexisting data stored on it."));
    wxStaticText* warning = CreateBoldLabel(this, text);
    warning->SetBackgroundColour(kYellow);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    row->Add(warning, 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    column->Add(row, 0, wxEXPAND);
}

void CInitTokenDialog::AddRow(wxSizer* column, const wxString& label, wxWindow* control)
{
    auto* controls = new wxBoxSizer(wxHORIZONTAL);
    controls->Add(control, 1, wxEXPAND);
    AddRow(column, label, controls);
}

void CInitTokenDialog::AddRow(wxSizer* column, const wxString& label, wxSizer* controls)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, label), 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    row->Add(controls, 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    column->Add(row, 0, wxEXPAND);
}

CSecureTextControl* CInitTokenDialog::CreateSecretField(const char* name, int32_t minimum, int32_t maximum,
                                                        bool allowNonAscii)
{
    // The maximum is cast to unsigned for the control. The field is created with the limits known
    // at this point.
    auto* field = new CSecureTextControl(this, wxID_ANY, minimum, static_cast<unsigned>(maximum),
                                         wxSize(CSecureTextControl::GetDefaultWidth(), kFieldHeight), allowNonAscii,
                                         wxTE_PROCESS_ENTER);
    field->SetName(name);
    return field;
}

void CInitTokenDialog::CreateCheckLine(wxSizer* grid, CheckRow row, const wxString& text)
{
    // m_checkLines is indexed by CheckRow. A row that is never created keeps a null mark, and
    // ShowCheckMarks skips such rows.
    CheckLine& line = m_checkLines[row];
    // Every mark starts as a cross until CheckEntries draws the real result.
    line.mark = new wxStaticBitmap(this, wxID_ANY, Picture("cross", kMarkSide));
    line.mark->SetName(wxString::Format("mark%d", static_cast<int>(row)));
    line.text = new wxStaticText(this, wxID_ANY, text);
    grid->Add(line.mark, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    grid->Add(line.text, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
}

void CInitTokenDialog::CreatePukLengthLines(wxSizer* column)
{
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    CreateCheckLine(grid, ROW_PUK_MIN, wxString::Format(_("Minimum PUK length %d bytes"), m_limits.pukMin));
    // Used in wipe mode under a policy. These rows let ApplyPukLimits and ShowCheckMarks treat the
    // PUK lengths as in the plain grid.
    CreateCheckLine(grid, ROW_PUK_MAX, wxString::Format(_("Maximum PUK length %d bytes"), m_limits.pukMax));
    column->Add(grid, 0, wxALL, kBorder);
}

void CInitTokenDialog::CreateRulesGrid(wxSizer* column)
{
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    CreateCheckLine(grid, ROW_LABEL, _("Token Label must contain some characters"));
    CreateCheckLine(grid, ROW_PUK_MIN, wxString::Format(_("Minimum PUK length %d bytes"), m_limits.pukMin));
    CreateCheckLine(grid, ROW_PUK_MAX, wxString::Format(_("Maximum PUK length %d bytes"), m_limits.pukMax));
    // A wipe has no PUK confirmation, so there is no equality row to show.
    if (!m_wipeMode)
        CreateCheckLine(grid, ROW_PUK_EQUAL, _("PUK equal to Confirmed PUK"));
    // A biometric token asks for no PIN, so the grid has no PIN rows.
    if (!m_biometric) {
        CreateCheckLine(grid, ROW_PIN_MIN, wxString::Format(_("Minimum PIN length %d bytes"), m_limits.pinMin));
        CreateCheckLine(grid, ROW_PIN_MAX, wxString::Format(_("Maximum PIN length %d bytes"), m_limits.pinMax));
        CreateCheckLine(grid, ROW_PIN_EQUAL, _("PIN equal to Confirmed PIN"));
    }
    column->Add(grid, 0, wxALL, kBorder);
}

wxSizer* CInitTokenDialog::CreateCaRow()
{
    m_caField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY,
                               wxDefaultValidator, "caDirectory");
    auto* browse = new wxBitmapButton(this, ID_INIT_TOKEN_BROWSE_CA,
                                      wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_caField, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kBorder);
    row->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

wxSizer* CInitTokenDialog::CreateButtonRow()
{
    m_okButton = new wxButton(this, wxID_OK, _("&OK"));
    m_okButton->SetDefault();
    // Stays disabled until CheckEntries finds the entries acceptable.
    m_okButton->Disable();
    return CreateOkCancelRow(m_okButton, new wxButton(this, wxID_CANCEL, _("&Cancel")));
}

wxSizer* CInitTokenDialog::CreatePolicyPanel(int index)
{
    // Ties the light and rule enums of this dialog to the shared constants that PolicyLightCaption
    // and PolicyRuleNeed index by.
    static_assert(LIGHT_COUNT == kPolicyLightCount && LIGHT_DISTANCE == kFirstRuleLight &&
                      RULE_COUNT == kPolicyRuleCount,
                  "the lights and rules of every policy dialog");
    PolicyPanel& panel = m_panels[index];
    // The grid has two rows of LIGHT_COUNT columns: the lights first, then a caption under each
    // light.
    auto* grid = new wxFlexGridSizer(2, LIGHT_COUNT, 0, 0);
    for (auto& light : panel.lights) {
        light = new wxStaticBitmap(this, wxID_ANY, Picture("TLoff", kLightSide));
        light->SetName(kPanelNames[index]);
        grid->Add(light, 0, wxALIGN_CENTER | wxALL, kBorder);
    }
    for (int light = 0; light < LIGHT_COUNT; ++light)
        grid->Add(new wxStaticText(this, wxID_ANY, PolicyLightCaption(light)), 0, wxALIGN_CENTER | wxALL, kBorder);
    panel.summary = CreateBoldLabel(this, wxEmptyString);
    panel.summary->SetName(kSummaryNames[index]);
    // The width of the light grid is stored so that FitVerdicts can wrap the summary to it.
    panel.verdictWidth = grid->CalcMin().GetWidth();

    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(grid, 0, wxALIGN_CENTER);
    block->Add(panel.summary, 0, wxALIGN_CENTER | wxALL, kBorder);
    // Called before any policy is loaded, so only the length and equality tooltips are set here
    // and the rule lights start off.
    UpdatePolicyRuleTexts(index);
    return block;
}

void CInitTokenDialog::UpdatePolicyRuleTexts(int index)
{
    PolicyPanel& panel = m_panels[index];
    panel.lights[LIGHT_LENGTH]->SetToolTip(LengthRule(index));
    panel.lights[LIGHT_EQUALITY]->SetToolTip(EqualityRule(index));
    if (panel.policy) {
        const CPinPolicy& policy = *panel.policy;
        // The blank line appended here lets ShowRuleResult add a failure explanation directly
        // after the rule text.
        panel.ruleTexts[RULE_DISTANCE] = policy.DescribeDistanceRule() + "\n\n";
        panel.ruleTexts[RULE_DIVERSIFICATION] = policy.DescribeClassRule() + "\n\n";
        panel.ruleTexts[RULE_SIMILARITY] = policy.DescribeHistoryRule() + "\n\n";
        panel.ruleTexts[RULE_RESTRICTION] = policy.DescribeRestrictionRule() + "\n\n";
        // A newly loaded policy judges entries that are already typed, so earlier results must not
        // carry over.
        for (uint32_t& result : panel.results)
            result = kRuleUnchecked;
        const uint8_t mask = policy.PoliciesEnabled;
        const Light ruleLights[RULE_COUNT] = {LIGHT_DISTANCE, LIGHT_DIVERSIFICATION, LIGHT_SIMILARITY,
                                              LIGHT_RESTRICTION};
        for (int rule = 0; rule < RULE_COUNT; ++rule)
            panel.lights[ruleLights[rule]]->SetToolTip(panel.ruleTexts[rule]);
        // This is the starting state before any check runs. SetLight also records which lights are
        // red, so a red light is listed in the summary through UnmetRules.
        SetLight(index, LIGHT_DISTANCE, mask & kMaskDistance ? "TLgreen" : "TLoff");
        SetLight(index, LIGHT_DIVERSIFICATION, mask & kMaskDiversification ? "TLred" : "TLoff");
        SetLight(index, LIGHT_SIMILARITY, mask & kMaskSimilarity ? "TLgreen" : "TLoff");
        // The restriction rule counts only when it is enabled and has a character list.
        // CheckPanelPolicy uses the same condition.
        SetLight(index, LIGHT_RESTRICTION,
                 (mask & kMaskRestriction) && !policy.P4CharList.IsEmpty() ? "TLgreen" : "TLoff");
    } else {
        // Without a policy, the rule lights go off rather than red, so the summary can list only
        // length and equality.
        for (Light light : {LIGHT_DISTANCE, LIGHT_DIVERSIFICATION, LIGHT_SIMILARITY, LIGHT_RESTRICTION})
            SetLight(index, light, "TLoff");
    }
    // The summary is shown as not passed here, and CheckEntries recomputes the real verdict
    // afterwards.
    ShowPolicyVerdict(*panel.summary, false, UnmetRules(index));
}

wxString CInitTokenDialog::LengthRule(int index) const
{
    return index == PANEL_PUK
               ? wxString::Format(_("PUK length between %d and %d bytes"), m_limits.pukMin, m_limits.pukMax)
               : wxString::Format(_("PIN length between %d and %d bytes"), m_limits.pinMin, m_limits.pinMax);
}

wxString CInitTokenDialog::EqualityRule(int index) const
{
    return index == PANEL_PUK ? _("New PUK equal to confirmed new PUK") : _("New PIN equal to confirmed new PIN");
}

void CInitTokenDialog::ShowModelAndProfiles()
{
    // ShowWholeValue is given "unknown" when CreateProfileList found no model name.
    ShowWholeValue(*m_modelField, m_modelName.empty() ? _("unknown") : m_modelName);
    const wxString active = CTokenProfileList::GetActiveProfileName();
    int remembered = -1;
    CTokenProfile profile;
    for (uint32_t index = 0; m_profiles->GetProfile(index, profile); ++index) {
        // If several profiles match the active name, the last match wins.
        if (profile.IsNamed(active))
            remembered = static_cast<int>(index);
        if (m_profileChoice)
            m_profileChoice->Append(wxGetTranslation(profile.Name));
    }
    if (m_profileChoice) {
        // When no profile matches the active name, the last profile in the list is selected.
        m_profileChoice->SetSelection(remembered >= 0 ? remembered : static_cast<int>(m_profiles->GetCount()) - 1);
        // Without the right to change the machine's active profile, it stays in force, and the
        // list says why. A registry that another program holds for a moment takes away no
        // right: OK writes the choice and says so when it is refused again.
        uint32_t result = ERROR_SUCCESS;
        // This writes back the name that is already active, so the write only tests whether the
        // active profile can be set and changes no setting.
        if (!CTokenProfileList::SetActiveProfileName(active, &result) && result != platform::kRegistryBusy) {
            m_profileChoice->Disable();
            m_profileChoice->SetToolTip(
                wxString::Format(_("The active profile cannot be changed: %s"), RegistryFailureText(result)));
        }
    } else if (remembered >= 0 && m_profiles->GetProfile(static_cast<uint32_t>(remembered), profile)) {
        // Without a choice, only the remembered profile is applied. If none matches, the limits
        // from SetLimits stay in force.
        ApplyProfile(profile);
    }
}

void CInitTokenDialog::OnProfileSelected(wxCommandEvent&)
{
    if (!m_profileChoice)
        return;
    const int selection = m_profileChoice->GetSelection();
    CTokenProfile profile;
    if (selection != wxNOT_FOUND && m_profiles->GetProfile(static_cast<uint32_t>(selection), profile))
        ApplyProfile(profile);
}

void CInitTokenDialog::ApplyProfile(const CTokenProfile& profile)
{
    if (!m_biometric)
        ApplyPinLimits(profile);
    ApplyPukLimits(profile);
    // A transport PIN is set by the initialisation itself: no user PIN is asked for. Its
    // value stays with the profile and the card; it is never shown.
    m_pinRequested = profile.TransportPin.empty();
    if (!m_biometric)
        EnablePinEntries(m_pinRequested);
    // A biometric profile asks for no PIN even on a token that is not biometric, and its PIN
    // fields are disabled.
    m_biometricByProfile = IsBiometricProfile(profile);
    if (m_biometricByProfile) {
        m_pinRequested = false;
        if (!m_biometric)
            EnablePinEntries(false);
    }
    if (m_policyMode)
        LoadPolicies(profile.PinPolicy);
    // New limits and rules judge what is typed already: the lights, the summaries and OK
    // must not keep the verdict of the profile chosen before.
    CheckEntries(true);
}

void CInitTokenDialog::ApplyPinLimits(const CTokenProfile& profile)
{
    if (profile.MinPinLen != m_limits.pinMin || profile.MaxPinLen != m_limits.pinMax) {
        m_limits.pinMin = profile.MinPinLen;
        m_limits.pinMax = profile.MaxPinLen;
    }
    if (m_policyMode) {
        // Only the tooltip text changes here. The length checks themselves read m_limits in
        // CheckEntries.
        m_panels[PANEL_PIN].lights[LIGHT_LENGTH]->SetToolTip(LengthRule(PANEL_PIN));
    } else {
        m_checkLines[ROW_PIN_MIN].text->SetLabel(wxString::Format(_("Minimum PIN length %d bytes"), m_limits.pinMin));
        m_checkLines[ROW_PIN_MAX].text->SetLabel(wxString::Format(_("Maximum PIN length %d bytes"), m_limits.pinMax));
    }
}

void CInitTokenDialog::ApplyPukLimits(const CTokenProfile& profile)
{
    if (profile.MinPukLen != m_limits.pukMin || profile.MaxPukLen != m_limits.pukMax) {
        m_limits.pukMin = profile.MinPukLen;
        m_limits.pukMax = profile.MaxPukLen;
    }
    // In wipe mode under a policy there is no PUK panel, only the length lines from
    // CreatePukLengthLines. This else branch relabels those lines.
    if (HasPanel(PANEL_PUK)) {
        m_panels[PANEL_PUK].lights[LIGHT_LENGTH]->SetToolTip(LengthRule(PANEL_PUK));
    } else {
        m_checkLines[ROW_PUK_MIN].text->SetLabel(wxString::Format(_("Minimum PUK length %d bytes"), m_limits.pukMin));
        m_checkLines[ROW_PUK_MAX].text->SetLabel(wxString::Format(_("Maximum PUK length %d bytes"), m_limits.pukMax));
    }
}

void CInitTokenDialog::EnablePinEntries(bool enable)
{
    m_pinField->Enable(enable);
    m_pinConfirmField->Enable(enable);
    // In policy mode the PIN lights stay visible. Only the grid rows are hidden and greyed.
    if (m_policyMode)
        return;
    for (CheckRow row : {ROW_PIN_MIN, ROW_PIN_MAX, ROW_PIN_EQUAL}) {
        m_checkLines[row].mark->Show(enable);
        m_checkLines[row].text->Enable(enable);
    }
    // Showing or hiding marks changes the sizes, so the layout is redone.
    Layout();
}

void CInitTokenDialog::LoadPolicies(const std::string& policyName)
{
    const wxString name = wxString::FromUTF8(policyName.c_str());
    for (int index = 0; index < PANEL_COUNT; ++index) {
        PolicyPanel& panel = m_panels[index];
        // Each policy is dropped first, so an empty policy name leaves both panels without a
        // policy.
        panel.policy.reset();
        if (policyName.empty() || !HasPanel(index))
            continue;
        panel.policy = std::make_unique<CPinPolicy>();
        // Each panel that exists loads its own copy of the same named policy.
        panel.policy->LoadFromRegistry(name);
    }
    for (int index = 0; index < PANEL_COUNT; ++index)
        if (HasPanel(index))
            UpdatePolicyRuleTexts(index);
}

InitTokenEntries CInitTokenDialog::MeasureEntries() const
{
    InitTokenEntries entries;
    // Counted in UTF-8 bytes, like the secrets, to match the "bytes" in the rule texts. For
    // example, "é" counts as 2.
    entries.label = m_labelField->GetValue().utf8_str().length();
    entries.puk = m_pukField->GetSecretByteLength();
    if (m_pukConfirmField) {
        entries.pukConfirm = m_pukConfirmField->GetSecretByteLength();
        // This is true only for identical texts, and two empty fields count as equal.
        entries.pukEqual = SameSecret(m_pukField, m_pukConfirmField);
    }
    if (m_pinField) {
        entries.pin = m_pinField->GetSecretByteLength();
        entries.pinConfirm = m_pinConfirmField->GetSecretByteLength();
        entries.pinEqual = SameSecret(m_pinField, m_pinConfirmField);
    }
    return entries;
}

void CInitTokenDialog::ValidateInitTokenInput(wxCommandEvent&)
{
    CheckEntries(false);
}

void CInitTokenDialog::CheckEntries(bool showAll)
{
    const InitTokenChecks checks = EvaluateInitTokenEntries(MeasureEntries(), m_limits, m_wipeMode, m_biometric);
    // Compared with the previous checks, so the marks and lights are redrawn only on a change
    // unless showAll is set.
    const bool changed = checks != m_checks;
    m_checks = checks;
    if (changed || showAll) {
        ShowCheckMarks();
        ShowPanelLengthLights();
    }
    // Both verdicts default to true, so that outside policy mode, and for a biometric token's
    // missing PIN, nothing here holds OK back.
    bool pukVerdict = true;
    bool pinVerdict = true;
    if (m_policyMode) {
        pukVerdict = CheckPanelPolicy(PANEL_PUK, m_checks.PukHolds());
        if (!m_biometric)
            pinVerdict = CheckPanelPolicy(PANEL_PIN, m_checks.PinHolds());
        // The summary texts change with every check, so they are wrapped again each time.
        FitVerdicts();
    }
    m_okButton->Enable(InitTokenAcceptable(m_checks, m_pinRequested, m_biometric, pukVerdict, pinVerdict));
}

void CInitTokenDialog::ShowCheckMarks()
{
    const bool results[ROW_COUNT] = {m_checks.labelValid, m_checks.pukMin, m_checks.pukMax, m_checks.pukEqual,
                                     m_checks.pinMin,     m_checks.pinMax, m_checks.pinEqual};
    // Rows without a mark are skipped. In policy mode most rows are never created.
    for (int row = 0; row < ROW_COUNT; ++row)
        if (m_checkLines[row].mark)
            m_checkLines[row].mark->SetBitmap(Picture(results[row] ? "check" : "cross", kMarkSide));
}

void CInitTokenDialog::ShowPanelLengthLights()
{
    if (!m_policyMode)
        return;
    if (HasPanel(PANEL_PUK)) {
        // The length light turns green only when both the minimum and the maximum hold.
        SetLight(PANEL_PUK, LIGHT_LENGTH, m_checks.pukMin && m_checks.pukMax ? "TLgreen" : "TLred");
        SetLight(PANEL_PUK, LIGHT_EQUALITY, m_checks.pukEqual ? "TLgreen" : "TLred");
    }
    if (m_biometric)
        return;
    SetLight(PANEL_PIN, LIGHT_LENGTH, m_checks.pinMin && m_checks.pinMax ? "TLgreen" : "TLred");
    SetLight(PANEL_PIN, LIGHT_EQUALITY, m_checks.pinEqual ? "TLgreen" : "TLred");
}

bool CInitTokenDialog::CheckPanelPolicy(int index, bool lengthsHold)
{
    PolicyPanel& panel = m_panels[index];
    if (!HasPanel(index))
        return true;
    // Without a loaded policy, the summary reflects the lengths only, and no rule can hold OK
    // back.
    if (!panel.policy) {
        ShowPolicyVerdict(*panel.summary, lengthsHold, UnmetRules(index));
        return true;
    }
    CPinPolicy& policy = *panel.policy;
    wxString typed = index == PANEL_PUK ? m_pukField->GetValue() : m_pinField->GetValue();
    // CUtf8Secret keeps the UTF-8 bytes, and the wxString copy is wiped straight away.
    const CUtf8Secret value(typed);
    WipeText(typed);
    const uint8_t mask = policy.PoliciesEnabled;
    // A rule that is switched off counts as met: it must not hold OK back.
    if (mask & kMaskDistance)
        ShowRuleResult(index, LIGHT_DISTANCE, RULE_DISTANCE, RESULT_DISTANCE, policy.CheckDistance(value.Bytes()),
                       EmptyByteBuffer, false);
    else
        panel.results[RESULT_DISTANCE] = kRulePassed;
    if (mask & kMaskDiversification)
        ShowRuleResult(index, LIGHT_DIVERSIFICATION, RULE_DIVERSIFICATION, RESULT_DIVERSIFICATION,
                       policy.CheckClasses(value.Bytes()), value.Bytes(), true);
    else
        panel.results[RESULT_DIVERSIFICATION] = kRulePassed;
    if ((mask & kMaskRestriction) && !policy.P4CharList.IsEmpty())
        ShowRuleResult(index, LIGHT_RESTRICTION, RULE_RESTRICTION, RESULT_RESTRICTION,
                       policy.CheckRestriction(value.Bytes()), EmptyByteBuffer, false);
    else
        panel.results[RESULT_RESTRICTION] = kRulePassed;

    const bool verdict = PanelVerdict(index);
    // The summary passes only when both the lengths and every rule hold. The return value covers
    // the rules alone, because CheckEntries judges the lengths separately.
    ShowPolicyVerdict(*panel.summary, lengthsHold && verdict, UnmetRules(index));
    return verdict;
}

void CInitTokenDialog::ShowRuleResult(int index, Light light, Rule rule, Result result, uint32_t status,
                                      const CByteBuffer& value, bool always)
{
    PolicyPanel& panel = m_panels[index];
    // Skipping an unchanged status avoids reloading the same bitmap and tooltip on every
    // keystroke.
    if (!always && status == panel.results[result])
        return;
    panel.results[result] = status;
    if (status == kRulePassed) {
        SetLight(index, light, "TLgreen");
        panel.lights[light]->SetToolTip(panel.ruleTexts[rule]);
    } else {
        SetLight(index, light, "TLred");
        // The explanation gets the typed bytes only from the diversification call. The other rules
        // pass EmptyByteBuffer.
        panel.lights[light]->SetToolTip(panel.ruleTexts[rule] + panel.policy->ExplainPinPolicyStatus(status, value));
    }
}

bool CInitTokenDialog::PanelVerdict(int index) const
{
    const PolicyPanel& panel = m_panels[index];
    if (!panel.policy)
        return true;
    for (uint32_t result : panel.results)
        if (result != kRulePassed)
            return false;
    return true;
}

void CInitTokenDialog::SetLight(int index, Light light, const char* picture)
{
    m_panels[index].lights[light]->SetBitmap(Picture(picture, kLightSide));
    // The red flag records what the bitmap shows, because UnmetRules cannot read that back from
    // the control.
    m_panels[index].red[light] = wxString(picture) == "TLred";
}

void CInitTokenDialog::FitVerdicts()
{
    std::vector<wxStaticText*> verdicts;
    int width = 0;
    for (const PolicyPanel& panel : m_panels)
        if (panel.summary) {
            verdicts.push_back(panel.summary);
            width = std::max(width, panel.verdictWidth);
        }
    // Every summary wraps to the widest panel's light grid, so the two summaries line up.
    FitWrappedTexts(*this, verdicts, width);
}

std::vector<UnmetPolicyRule> CInitTokenDialog::UnmetRules(int index) const
{
    std::vector<UnmetPolicyRule> unmet;
    for (int light = 0; light < LIGHT_COUNT; ++light)
        if (m_panels[index].red[light])
            unmet.push_back({PolicyLightCaption(light), LightNeed(index, static_cast<Light>(light))});
    return unmet;
}

wxString CInitTokenDialog::LightNeed(int index, Light light) const
{
    if (light == LIGHT_LENGTH)
        return LengthRule(index);
    if (light == LIGHT_EQUALITY)
        return EqualityRule(index);
    // For the rule lights, the need is taken from the panel's stored rule texts, which stay empty
    // while no policy is loaded.
    return PolicyRuleNeed(light, m_panels[index].ruleTexts);
}

void CInitTokenDialog::OnBrowseCaDirectory(wxCommandEvent&)
{
    // The chooser starts from the folder already in the field, as CaFolderFromField reads it back.
    const wxString start = ChooserFolder(CaFolderFromField(m_caField->GetValue()));
    wxDirDialog chooser(this,
                        wxString::Format(_("Select a directory containing CA certificates (%s)"),
                                         ShownCertificateFilePatterns()),
                        start,
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "dirdlg");
    if (chooser.ShowModal() != wxID_OK)
        return;
    wxString folder;
    wxString problem;
    // A rejected folder is reported, and the field keeps its previous value.
    if (!AcceptCaFolder(chooser.GetPath(), folder, problem)) {
        ShowError(this, problem);
        return;
    }
    ShowChosenPath(*m_caField, CaFieldText(folder));
}

void CInitTokenDialog::OnOk(wxCommandEvent& event)
{
    wxCommandEvent none;
    // The checks run again because OK can also arrive from OnTextEnter, which tests only the
    // lengths.
    ValidateInitTokenInput(none);
    if (!m_okButton->IsEnabled()) {
        wxBell();
        return;
    }
    // Without a choice, nothing is saved, and the profile already active stays in force.
    const int selection = m_profileChoice ? m_profileChoice->GetSelection() : wxNOT_FOUND;
    wxString name;
    uint32_t result = ERROR_SUCCESS;
    // The token takes its profile from the registry: one not saved would initialise it with another.
    if (selection != wxNOT_FOUND && m_profiles->GetProfileName(static_cast<uint32_t>(selection), name) &&
        !CTokenProfileList::SetActiveProfileName(name, &result)) {
        // Returning without Skip keeps the dialog open, so the user can try again or cancel.
        ShowError(this, wxString::Format(_("The chosen profile could not be saved, so the token is not initialised: %s"),
                                         RegistryFailureText(result)));
        return;
    }
    // The toolkit's own OK processing closes the dialog.
    event.Skip();
}

void CInitTokenDialog::OnTextEnter(wxCommandEvent&)
{
    // Enter acts only when the lengths hold. The PIN lengths are ignored when no PIN is requested
    // or the token is biometric, and OnOk still runs the full acceptance check.
    if (!m_checks.LengthsHold(m_pinRequested && !m_biometric))
        return;
    // Posted rather than handled at once, so it goes through OnOk after the current text event is
    // finished.
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(m_okButton);
    wxPostEvent(this, click);
}

wxString CInitTokenDialog::GetPuk() const
{
    return m_pukField->GetValue();
}

wxString CInitTokenDialog::GetPin() const
{
    // Empty for a biometric token, which has no PIN fields.
    return m_pinField ? m_pinField->GetValue() : wxString();
}

wxString CInitTokenDialog::GetLabel() const
{
    return m_labelField->GetValue();
}

wxString CInitTokenDialog::GetCaCertificateDirectory() const
{
    // The field's displayed text is turned back into the folder path by CaFolderFromField.
    return CaFolderFromField(m_caField->GetValue());
}
