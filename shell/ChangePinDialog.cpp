/*
 * Lets the user type a current code and a new code twice, then checks the new code as the user
 * types. The constructor builds three masked fields and then either a grid of check rows or, in
 * policy mode, a block of traffic lights with a verdict line. Each text change in a field runs
 * Recheck. Recheck calls Evaluate for the four basic checks, stores them in m_checks, and redraws
 * the rows or the lights. OK is enabled only when everything shown passes. Transient copies of the
 * typed secrets are wiped after use, and the caller reads the codes through GetOldPin and
 * GetNewPin.
 */
#include "shell/ChangePinDialog.h"

#include <openssl/crypto.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

#include "core/ByteBuffer.h"
#include "core/RegistryHelpers.h"
#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"

namespace {

// The status the policy checks return for a pass. A rule that is disabled keeps this value, so it
// never blocks the verdict.
constexpr uint32_t kStatusPassed = 0x9000;
constexpr int kBorder = 5;

// Whether the new and confirm fields must refuse characters from U+007F up. Without the
// product key (nothing configured) they do; with it, only a non-zero value asks for it.
bool LimitPinToAscii()
{
    // If the key cannot be opened, nothing is configured and the limit applies.
    HKEY key = nullptr;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holvenar\\Kestrova\\2.0", KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    // Starts at zero so that a failed query reads as no limit, rather than as whatever the buffer
    // held.
    uint32_t limit = 0;
    uint32_t size = sizeof(limit);
    // A value too large for the number leaves nothing dependable in it: it counts as missing.
    if (QueryRegistryValue(key, "LimitPinToAscii", nullptr, &limit, &size) != ERROR_SUCCESS)
        limit = 0;
    CloseRegistryKey(key);
    return limit != 0;
}

// The typed code as the token will receive it.
CByteBuffer Utf8Bytes(const wxString& secret)
{
    // The UTF-8 copy is a temporary buffer that holds the secret. It is cleansed once its bytes
    // are in the returned buffer, which the caller then owns.
    wxScopedCharBuffer utf8 = secret.utf8_str();
    CByteBuffer bytes(utf8.data(), utf8.length());
    OPENSSL_cleanse(utf8.data(), utf8.length());
    return bytes;
}

wxBitmap Picture(const char* name, int side)
{
    return LoadIconResource(name, wxSize(side, side));
}

}  // namespace

// Compares all four flags. Recheck uses this to skip redrawing the check rows when a keystroke
// changed nothing.
bool CChangePinDialog::Checks::operator==(const Checks& other) const
{
    return firstLengthOk == other.firstLengthOk && newMinOk == other.newMinOk && newMaxOk == other.newMaxOk &&
           equalOk == other.equalOk;
}

// A zero bound becomes 4 or 8. For example, (0, 0) gives rows such as "Minimum PIN length 4 bytes"
// and "Maximum PIN length 8 bytes", while (6, 0) gives 6 and 8.
CChangePinDialog::CChangePinDialog(wxWindow* parent, const wxString& tokenName, int32_t minLength,
                                   int32_t maxLength, bool countLow, bool finalTry, bool changePuk, bool unlock,
                                   bool firstAttempt, bool transport, bool initialise, bool policyMode,
                                   const CPinPolicy& policy, bool signature)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      m_changePuk(changePuk),
      m_unlock(unlock),
      m_transport(transport),
      m_initialise(initialise),
      m_signature(signature),
      m_policyMode(policyMode),
      m_policy(policy),
      m_minLength(minLength == 0 ? 4 : minLength),
      m_maxLength(maxLength == 0 ? 8 : maxLength)
{
    // The first flag that is set picks the title, in the order PUK change, unlock, transport,
    // initialise. For example, unlock and initialise both set give "Unlock PIN".
    if (changePuk)
        SetTitle(_("Change PUK"));
    else if (unlock)
        SetTitle(_("Unlock PIN"));
    else if (transport)
        SetTitle(signature ? _("Change Transport Signature PIN") : _("Change Transport PIN"));
    else if (initialise)
        SetTitle(_("Initialise PIN"));
    else
        SetTitle(signature ? _("Change Signature PIN") : _("Change PIN"));

    // Read once per dialog. Only the new and confirm fields take this limit; the first field
    // accepts any character, since the current code is whatever the token already holds.
    const bool asciiOnly = LimitPinToAscii();
    // Must run before fieldSize is computed below, because it supplies the default width.
    CSecureTextControl::MeasureDefaultWidth(this);
    // A first field that is not checked counts as passed, so AllPass then rests on the other three
    // flags. Empty new and confirm fields match and are under the maximum, but they are not yet
    // over the minimum.
    m_checks = {!ChecksFirstField(), false, true, true};
    // The lights carry long rule texts in their tooltips, so tooltips appear at once and stay up.
    wxToolTip::SetDelay(0);
    wxToolTip::SetAutoPop(32767);

    const wxSize fieldSize(CSecureTextControl::GetDefaultWidth(), 24);
    const auto field = [&](bool allowNonAscii) {
        return new CSecureTextControl(this, wxID_ANY, m_minLength, static_cast<unsigned>(m_maxLength), fieldSize,
                                      allowNonAscii, wxTE_PROCESS_ENTER);
    };
    m_firstField = field(true);
    m_newField = field(!asciiOnly);
    m_confirmField = field(!asciiOnly);
    m_okButton = new wxButton(this, wxID_OK, _("&OK"));
    m_okButton->SetDefault();
    // Stays disabled until Recheck or UpdateCheckRows finds every check passing.
    m_okButton->Disable();

    auto* column = new wxBoxSizer(wxVERTICAL);
    if (countLow)
        CreateWarningLines(column, finalTry, firstAttempt);
    CreateFieldRows(column, tokenName);
    if (policyMode)
        CreatePolicyBlock(column);
    else
        CreateCheckRows(column);
    column->Add(CreateButtonRow(), 0, wxALIGN_RIGHT | wxALL, kBorder);

    Bind(wxEVT_TEXT, &CChangePinDialog::OnTextChanged, this);
    Bind(wxEVT_TEXT_ENTER, &CChangePinDialog::OnTextEnter, this);
    // Policy mode paints its lights and verdict once at the start. Check mode was already painted
    // by UpdateCheckRows inside CreateCheckRows.
    if (policyMode)
        Recheck();

    SetSizerAndFit(column);
    Centre(wxBOTH);
    m_firstField->SetFocus();
}

wxString CChangePinDialog::GetOldPin() const
{
    return m_firstField->GetValue();
}

wxString CChangePinDialog::GetNewPin() const
{
    return m_newField->GetValue();
}

wxString CChangePinDialog::Wording(const char* puk, const char* pin) const
{
    return wxGetTranslation(m_changePuk ? puk : pin);
}

void CChangePinDialog::CreateWarningLines(wxSizer* column, bool finalTry, bool firstAttempt)
{
    const bool puk = IsPukWording();
    wxString error;
    if (firstAttempt)
        error = puk ? _("The PUK has previously been entered incorrectly")
                    : _("The PIN has previously been entered incorrectly");
    else
        error = puk ? _("PUK incorrect") : _("PIN incorrect");
    const wxString warning = finalTry ? _("WARNING: You have only 1 attempt left!")
                                      : _("WARNING: Repeated login failures may lock the token!");
    for (const wxString& text : {error, warning})
        column->Add(CreateWarningLabel(this, text), 0, wxALL, kBorder);
}

void CChangePinDialog::CreateFieldRows(wxSizer* column, const wxString& tokenName)
{
    wxString heading;
    if (m_changePuk)
        heading = _("Changing the PUK for \"%s\":");
    else if (m_unlock)
        heading = _("Unlocking the PIN for \"%s\":");
    else if (m_initialise)
        heading = _("Initialising the PIN for \"%s\":");
    else if (m_signature)
        heading = _("Changing the Signature PIN for \"%s\":");
    else
        heading = _("Changing the PIN for \"%s\":");
    column->Add(CreateBoldLabel(this, wxString::Format(heading, tokenName)), 0, wxALL, kBorder);

    wxString firstLabel;
    if (m_changePuk)
        firstLabel = _("Enter old PUK:");
    else if (m_unlock || m_initialise)
        firstLabel = _("Enter PUK:");
    else if (m_transport)
        firstLabel = _("Enter transport PIN:");
    else
        firstLabel = _("Enter old PIN:");

    const struct {
        wxString label;
        CSecureTextControl* field;
    } rows[] = {
        {firstLabel, m_firstField},
        {Wording(wxTRANSLATE("Enter new PUK:"), wxTRANSLATE("Enter new PIN:")), m_newField},
        {Wording(wxTRANSLATE("Confirm new PUK:"), wxTRANSLATE("Confirm new PIN:")), m_confirmField},
    };
    for (const auto& row : rows) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(new wxStaticText(this, wxID_ANY, row.label), 1, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        line->Add(row.field, 2, wxALL, kBorder);
        column->Add(line, 0, wxEXPAND);
    }
}

void CChangePinDialog::CreatePolicyBlock(wxSizer* column)
{
    // Ties this dialog's enums to the shared counts and light positions that PolicyLightCaption
    // and PolicyRuleNeed index by.
    static_assert(LIGHT_COUNT == kPolicyLightCount && LIGHT_DISTANCE == kFirstRuleLight &&
                      RULE_COUNT == kPolicyRuleCount,
                  "the lights and rules of every policy dialog");
    // The grid has two rows: the lights, each starting with the off picture, and then their
    // captions.
    auto* grid = new wxFlexGridSizer(2, LIGHT_COUNT, 0, 0);
    for (auto& light : m_lights) {
        light = new wxStaticBitmap(this, wxID_ANY, Picture("TLoff", 32));
        grid->Add(light, 0, wxALIGN_CENTER | wxALL, kBorder);
    }
    for (int light = 0; light < LIGHT_COUNT; ++light)
        grid->Add(new wxStaticText(this, wxID_ANY, PolicyLightCaption(light)), 0, wxALIGN_CENTER | wxALL, kBorder);
    m_verdict = CreateBoldLabel(this, wxEmptyString);
    // Measured before the verdict has any text, so the verdict's wrap width equals the width of
    // the light grid.
    m_verdictWidth = grid->CalcMin().GetWidth();

    auto* block = new wxBoxSizer(wxVERTICAL);
    block->Add(grid, 0, wxALIGN_CENTER);
    block->Add(m_verdict, 0, wxALIGN_CENTER | wxALL, kBorder);
    column->Add(block, 0, wxALIGN_CENTER | wxALL, kBorder);

    // The start state matches empty fields: length red and equality green, as Evaluate will also
    // find.
    SetLight(LIGHT_LENGTH, "TLred");
    m_lights[LIGHT_LENGTH]->SetToolTip(LightNeed(LIGHT_LENGTH));
    SetLight(LIGHT_EQUALITY, "TLgreen");
    m_lights[LIGHT_EQUALITY]->SetToolTip(LightNeed(LIGHT_EQUALITY));

    // Each rule text ends with a blank line, so that an explanation UpdateRuleLight appends sits
    // apart from it.
    m_ruleTexts[RULE_DISTANCE] = m_policy.DescribeDistanceRule() + "\n\n";
    m_ruleTexts[RULE_CLASSES] = m_policy.DescribeClassRule() + "\n\n";
    m_ruleTexts[RULE_HISTORY] = m_policy.DescribeHistoryRule() + "\n\n";
    m_ruleTexts[RULE_RESTRICTION] = m_policy.DescribeRestrictionRule() + "\n\n";
    m_lights[LIGHT_DISTANCE]->SetToolTip(m_ruleTexts[RULE_DISTANCE]);
    m_lights[LIGHT_CLASSES]->SetToolTip(m_ruleTexts[RULE_CLASSES]);

    // The card alone can test the history; the light only says whether the rule applies.
    if (!(m_policy.PoliciesEnabled & 0x04)) {
        m_lights[LIGHT_SIMILARITY]->SetToolTip(_("History checking policy is disabled."));
    } else if (m_policy.P3HistorySize != 0) {
        SetLight(LIGHT_SIMILARITY, "TLyellow");
        m_lights[LIGHT_SIMILARITY]->SetToolTip(m_ruleTexts[RULE_HISTORY]);
    } else {
        SetLight(LIGHT_SIMILARITY, "TLgreen");
        m_lights[LIGHT_SIMILARITY]->SetToolTip(_("History checking policy log is empty."));
    }

    // The restriction light stays off here. UpdatePolicyLights colours it only when its bit is set
    // and the character list is not empty.
    if (m_policy.P4CharList.IsEmpty())
        m_lights[LIGHT_RESTRICTION]->SetToolTip(_("Character restriction policy is disabled."));
    else
        m_lights[LIGHT_RESTRICTION]->SetToolTip(m_ruleTexts[RULE_RESTRICTION]);
}

void CChangePinDialog::CreateCheckRows(wxSizer* column)
{
    // Each row has two columns, a 16-pixel icon and its text. Every icon starts as a cross until
    // UpdateCheckRows runs.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    auto addRow = [&](Row row, const wxString& text) {
        m_rowIcons[row] = new wxStaticBitmap(this, wxID_ANY, Picture("cross", 16));
        grid->Add(m_rowIcons[row], 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
        grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
    };
    // Without this row, m_rowIcons[ROW_FIRST_LENGTH] stays null, and UpdateCheckRows skips it.
    if (ChecksFirstField())
        addRow(ROW_FIRST_LENGTH, wxString::Format(_("PUK length between %d and %d bytes"), m_minLength, m_maxLength));
    addRow(ROW_MINIMUM, wxString::Format(Wording(wxTRANSLATE("Minimum PUK length %d bytes"),
                                                 wxTRANSLATE("Minimum PIN length %d bytes")),
                                         m_minLength));
    addRow(ROW_MAXIMUM, wxString::Format(Wording(wxTRANSLATE("Maximum PUK length %d bytes"),
                                                 wxTRANSLATE("Maximum PIN length %d bytes")),
                                         m_maxLength));
    addRow(ROW_EQUAL,
           Wording(wxTRANSLATE("New PUK equal to confirmed new PUK"), wxTRANSLATE("New PIN equal to confirmed new PIN")));
    column->Add(grid, 0, wxALL, kBorder);
    UpdateCheckRows();
}

wxSizer* CChangePinDialog::CreateButtonRow()
{
    return CreateOkCancelRow(m_okButton, new wxButton(this, wxID_CANCEL, _("&Cancel")));
}

CChangePinDialog::Checks CChangePinDialog::Evaluate() const
{
    // Lengths are in bytes of the form the token receives. Both fields must pass each bound: with
    // a minimum of 4, typing "1234" as the new code with the confirm field empty leaves newMinOk
    // false.
    const size_t newLength = m_newField->GetSecretByteLength();
    const size_t confirmLength = m_confirmField->GetSecretByteLength();
    const auto atLeast = [this](size_t length) { return static_cast<int64_t>(length) >= m_minLength; };
    const auto atMost = [this](size_t length) { return static_cast<int64_t>(length) <= m_maxLength; };

    // Starts from the stored checks so that firstLengthOk keeps its fixed value when the first
    // field is not checked.
    Checks checks = m_checks;
    if (ChecksFirstField()) {
        const size_t firstLength = m_firstField->GetSecretByteLength();
        checks.firstLengthOk = atLeast(firstLength) && atMost(firstLength);
    }
    checks.newMinOk = atLeast(newLength) && atLeast(confirmLength);
    checks.newMaxOk = atMost(newLength) && atMost(confirmLength);
    // Compared as plain copies, which are wiped at once so that no extra copy of the secret stays
    // in memory.
    wxString typed = m_newField->GetValue();
    wxString confirmed = m_confirmField->GetValue();
    checks.equalOk = typed == confirmed;
    WipeText(typed);
    WipeText(confirmed);
    return checks;
}

void CChangePinDialog::OnTextChanged(wxCommandEvent& event)
{
    // Skipped so the event still reaches the rest of the chain. Text events from other windows do
    // not trigger a recheck.
    event.Skip();
    if (IsField(event.GetEventObject()))
        Recheck();
}

void CChangePinDialog::Recheck()
{
    const Checks checks = Evaluate();
    // A change in the four basic flags drives the redraw in check mode. The policy lights are
    // recomputed on every keystroke, because their rules depend on the text itself and not only on
    // these flags.
    const bool changed = !(checks == m_checks);
    m_checks = checks;
    if (m_policyMode)
        UpdatePolicyLights(changed);
    else if (changed)
        UpdateCheckRows();
}

void CChangePinDialog::UpdatePolicyLights(bool checksChanged)
{
    if (checksChanged) {
        SetLight(LIGHT_LENGTH, m_checks.newMinOk && m_checks.newMaxOk ? "TLgreen" : "TLred");
        SetLight(LIGHT_EQUALITY, m_checks.equalOk ? "TLgreen" : "TLred");
    }

    // Only the new field is judged against the policy; the confirm field is covered by the
    // equality light.
    wxString typed = m_newField->GetValue();
    const CByteBuffer candidate = Utf8Bytes(typed);
    WipeText(typed);
    uint32_t distance = kStatusPassed;
    uint32_t classes = kStatusPassed;
    uint32_t restriction = kStatusPassed;
    if (m_policy.PoliciesEnabled & 0x01) {
        distance = m_policy.CheckDistance(candidate);
        // Only the classes rule gets the candidate for its explanation. The distance and
        // restriction explanations get an empty buffer.
        UpdateRuleLight(LIGHT_DISTANCE, RULE_DISTANCE, distance, m_lastDistanceStatus, EmptyByteBuffer);
    }
    if (m_policy.PoliciesEnabled & 0x02) {
        classes = m_policy.CheckClasses(candidate);
        UpdateRuleLight(LIGHT_CLASSES, RULE_CLASSES, classes, m_lastClassesStatus, candidate);
    }
    if ((m_policy.PoliciesEnabled & 0x08) && !m_policy.P4CharList.IsEmpty()) {
        restriction = m_policy.CheckRestriction(candidate);
        UpdateRuleLight(LIGHT_RESTRICTION, RULE_RESTRICTION, restriction, m_lastRestrictionStatus, EmptyByteBuffer);
    }

    // The verdict needs the four basic checks and every enabled rule to pass. In that case, and
    // only then, OK is enabled.
    const bool accepted = m_checks.AllPass() && distance == kStatusPassed && classes == kStatusPassed &&
                          restriction == kStatusPassed;
    // The unmet list comes from the red lights, in light order, each with its caption and what its
    // rule asks for.
    std::vector<UnmetPolicyRule> unmet;
    for (int light = 0; light < LIGHT_COUNT; ++light)
        if (m_red[light])
            unmet.push_back({PolicyLightCaption(light), LightNeed(static_cast<Light>(light))});
    ShowPolicyVerdict(*m_verdict, accepted, unmet);
    m_okButton->Enable(accepted);
    // The verdict's text changes length, so its wrapping and the dialog's size are fitted again.
    FitWrappedTexts(*this, {m_verdict}, m_verdictWidth);
}

wxString CChangePinDialog::LightNeed(Light light) const
{
    if (light == LIGHT_LENGTH)
        return wxString::Format(Wording(wxTRANSLATE("PUK length between %d and %d bytes"),
                                        wxTRANSLATE("PIN length between %d and %d bytes")),
                                m_minLength, m_maxLength);
    if (light == LIGHT_EQUALITY)
        return Wording(wxTRANSLATE("New PUK equal to confirmed new PUK"),
                       wxTRANSLATE("New PIN equal to confirmed new PIN"));
    // The rule lights take their needs from the rule texts built in CreatePolicyBlock.
    return PolicyRuleNeed(light, m_ruleTexts);
}

void CChangePinDialog::UpdateRuleLight(Light light, Rule rule, uint32_t status, uint32_t& lastStatus,
                                       const CByteBuffer& candidate)
{
    // An unchanged status leaves the light and its tooltip alone. The explanation is therefore
    // recomputed only when the status changes.
    if (status == lastStatus)
        return;
    lastStatus = status;
    if (status == kStatusPassed) {
        SetLight(light, "TLgreen");
        m_lights[light]->SetToolTip(m_ruleTexts[rule]);
    } else {
        SetLight(light, "TLred");
        m_lights[light]->SetToolTip(m_ruleTexts[rule] + m_policy.ExplainPinPolicyStatus(status, candidate));
    }
}

void CChangePinDialog::UpdateCheckRows()
{
    // The values follow the order of the Row enum, which is also the index of m_rowIcons.
    const bool values[ROW_COUNT] = {m_checks.firstLengthOk, m_checks.newMinOk, m_checks.newMaxOk, m_checks.equalOk};
    for (int row = 0; row < ROW_COUNT; ++row)
        if (m_rowIcons[row])
            m_rowIcons[row]->SetBitmap(Picture(values[row] ? "check" : "cross", 16));
    // In check mode, this is the only place OK is enabled or disabled.
    m_okButton->Enable(m_checks.AllPass());
}

void CChangePinDialog::SetLight(Light light, const char* picture)
{
    m_lights[light]->SetBitmap(Picture(picture, 32));
    // m_red records which lights show red, for the verdict's unmet list.
    m_red[light] = wxString(picture) == "TLred";
}

void CChangePinDialog::OnTextEnter(wxCommandEvent& event)
{
    if (!IsField(event.GetEventObject())) {
        event.Skip();
        return;
    }
    // Only the four basic checks gate Enter: the card has the last word on its policy.
    if (!m_checks.AllPass())
        return;
    // A posted click is handled once this handler returns, taking the same path as pressing OK.
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(m_okButton);
    wxPostEvent(this, click);
}

bool CChangePinDialog::IsField(const wxObject* object) const
{
    // Compared by identity, so only events from the three code fields count.
    return object == m_firstField || object == m_newField || object == m_confirmField;
}
