/*
 * Pure rules behind the token initialisation dialog: judging the 8-byte model code, classing a
 * profile as biometric, turning measured entry lengths into check results, deciding whether OK may
 * be pressed, and converting the CA folder between the user's choice and the field's text. None of
 * these functions touches a window or the token, so they can be run again on every change.
 * EvaluateInitTokenEntries produces the checks that InitTokenAcceptable combines with the policy
 * verdicts supplied by the caller.
 */
#include "tokenops/InitTokenRules.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include "certs/ImportFile.h"
#include "core/TokenProfile.h"

namespace {

constexpr uint8_t kNotSeriesCompletion = 0xC0;

// A byte past the buffer's end reads as 0: with a 4-byte code, index 7 gives 0, which differs from
// kNotSeriesCompletion, so the token counts as series completion.
uint8_t ModelByte(const CByteBuffer& bytes, size_t index)
{
    return index < bytes.GetSize() ? bytes.Data()[index] : 0;
}

// The cast to int64_t keeps the comparison signed; without it a negative int32_t limit would
// become a huge unsigned value and no length would reach it.
bool AtLeast(size_t length, int32_t minimum)
{
    return static_cast<int64_t>(length) >= minimum;
}

bool AtMost(size_t length, int32_t maximum)
{
    return static_cast<int64_t>(length) <= maximum;
}

}  // namespace

InitTokenModelRules JudgeInitTokenModel(const CByteBuffer& modelBytes, bool wipeMode, bool changeProfileAllowed)
{
    const uint8_t first = ModelByte(modelBytes, 0);
    InitTokenModelRules rules;
    rules.seriesCompletion = ModelByte(modelBytes, 7) != kNotSeriesCompletion;
    rules.model19 = first == 0x19;
    const bool profiledModel =
        (first == 0x18 && ModelByte(modelBytes, 1) == 0xC4) || first == 0x19 || first == 0x32 || first == 0x33;
    // Example: a wipe with byte 7 = 0x00 and byte 0 = 0x20 gives seriesCompletion true, wipeMode
    // true and profiledModel false, so no profile choice even when changing the profile is
    // allowed.
    rules.profileChoice = changeProfileAllowed && (!rules.seriesCompletion || !wipeMode || profiledModel);
    return rules;
}

bool IsBiometricProfile(const CTokenProfile& profile)
{
    const wxString models = profile.ModelID.Upper();
    // The match is by substring on the upper-cased list, so "mf2" counts as MF; NumPins 0 or 1
    // qualifies.
    return models.Contains("BIO") || (models.Contains("MF") && profile.NumPins < 2);
}

bool InitTokenChecks::operator==(const InitTokenChecks& other) const
{
    return labelValid == other.labelValid && pukMin == other.pukMin && pukMax == other.pukMax &&
           pukEqual == other.pukEqual && pinMin == other.pinMin && pinMax == other.pinMax &&
           pinEqual == other.pinEqual;
}

InitTokenChecks EvaluateInitTokenEntries(const InitTokenEntries& entries, const InitTokenLimits& limits,
                                         bool wipeMode, bool withoutPin)
{
    InitTokenChecks checks;
    // An empty label fails, as does one over 32 UTF-8 bytes.
    checks.labelValid = entries.label >= 1 && entries.label <= kTokenLabelBytes;
    checks.pukMin = AtLeast(entries.puk, limits.pukMin);
    // pukMin looks only at the PUK, pukMax at both fields; in wipe mode the confirmation is
    // ignored.
    checks.pukMax = AtMost(entries.puk, limits.pukMax) && (wipeMode || AtMost(entries.pukConfirm, limits.pukMax));
    checks.pukEqual = wipeMode || entries.pukEqual;
    if (withoutPin) {
        // Forcing the PIN results true makes PinHolds and LengthsHold pass for a token without PIN
        // fields.
        checks.pinMin = checks.pinMax = checks.pinEqual = true;
        return checks;
    }
    checks.pinMin = AtLeast(entries.pin, limits.pinMin) && AtLeast(entries.pinConfirm, limits.pinMin);
    checks.pinMax = AtMost(entries.pin, limits.pinMax) && AtMost(entries.pinConfirm, limits.pinMax);
    checks.pinEqual = entries.pinEqual;
    return checks;
}

bool InitTokenAcceptable(const InitTokenChecks& checks, bool pinRequested, bool withoutPin, bool pukVerdict,
                         bool pinVerdict)
{
    // The label, the PUK's lengths and the PUK's policy verdict are always required; the PIN part
    // is skipped when no PIN is asked for.
    if (!checks.labelValid || !checks.PukHolds() || !pukVerdict)
        return false;
    if (!pinRequested || withoutPin)
        return true;
    return checks.PinHolds() && pinVerdict;
}

bool AcceptCaFolder(const wxString& chosen, wxString& folder, wxString& problem)
{
    folder = chosen;
    // Example: "/certs//" becomes "/certs"; a bare "/" becomes empty and is refused below.
    while (folder.EndsWith(wxFileName::GetPathSeparator()))
        folder.RemoveLast();
    // The root holds the whole system, not a set of CA certificates; its name would also
    // vanish with its separator and the import be skipped without a word.
    if (folder.empty()) {
        problem = _("The root folder cannot be chosen as the folder of CA certificates.");
        return false;
    }
    if (!wxFileName::IsDirReadable(folder)) {
        problem = wxString::Format(_("The folder %s cannot be opened."), folder);
        return false;
    }
    return true;
}

wxString CaFieldText(const wxString& folder)
{
    // CaFolderFromField undoes this only while the pattern text contains a '*' and no separator,
    // because it cuts at the last separator.
    return folder + wxFileName::GetPathSeparator() + ShownCertificateFilePatterns();
}

wxString CaFolderFromField(const wxString& fieldText)
{
    if (!fieldText.Contains("*"))
        return fieldText;
    return fieldText.BeforeLast(wxFileName::GetPathSeparator());
}
