#include "shell/MainWindowRules.h"

#include <wx/intl.h>

#include "core/TokenState.h"

TokenVerdicts JudgeToken(const TokenFacts& facts)
{
    TokenVerdicts verdicts;
    verdicts.expired = facts.pinDaysLeft <= 0;
    verdicts.pinUsable = facts.valid && facts.tokenInitialised && !facts.userPinLocked && !verdicts.expired &&
                         facts.userPinInitialised;
    verdicts.pukOk = facts.valid && facts.tokenInitialised && facts.pukUsable && !facts.pukLocked;
    verdicts.offlineOk = facts.valid && facts.offlineCredentialReady && !(facts.hasCredentialPin && facts.credentialPinLocked);
    verdicts.hasPin = (facts.valid && !facts.hasFingerprints && !facts.biometricModel) || facts.userPinInfoRead;
    return verdicts;
}

RecycleVerdict JudgeRecycle(std::optional<std::pair<unsigned, unsigned>> usedAndAllowed, bool initialiseAlsoTerminate)
{
    if (!usedAndAllowed)
        return {initialiseAlsoTerminate, initialiseAlsoTerminate};
    // The card reports one more than the number of recycles it allows.
    const long used = usedAndAllowed->first;
    const long allowed = usedAndAllowed->second;
    return {true, used < allowed - 1};
}

RowAppearance RowAppearanceFor(int stateCode)
{
    switch (stateCode) {
    case 0:
        return {true, wxTRANSLATE("absent"), ROW_ICON_EMPTY_READER, false};
    case 1:
        return {true, wxTRANSLATE("present"), ROW_ICON_FULL_READER, true};
    case 2:
        return {true, wxTRANSLATE("operational"), ROW_ICON_FULL_READER, true};
    case 3:
        return {true, wxTRANSLATE("uninitialised"), ROW_ICON_FULL_READER, true};
    case 4:
        return {true, wxTRANSLATE("locked"), ROW_ICON_LOCKED, true};
    case 6:
        return {false, wxTRANSLATE("undetermined"), ROW_ICON_EMPTY_READER, false};
    case 7:
        return {true, wxTRANSLATE("expired"), ROW_ICON_LOCKED, false};
    default:
        return {true, wxTRANSLATE("undetermined"), ROW_ICON_EMPTY_READER, false};
    }
}

wxString PinExpiryWarning(int pinDaysLeft)
{
    if (pinDaysLeft <= 0)
        return _("The PIN has expired, you must change the PIN.");
    if (pinDaysLeft <= 10)
        return wxString::Format(_("PIN is only valid for the next %d days, please change the PIN."), pinDaysLeft);
    return {};
}
TokenFacts TokenFactsFromState(const CTokenState& state)
{
    TokenFacts facts;
    facts.valid = state.valid;
    facts.tokenInitialised = state.tokenInitialised;
    facts.wipeable = state.wipeable;
    facts.biometricModel = state.biometricModel;
    facts.hasFingerprints = state.hasFingerprints;
    facts.biometricEntries = state.biometricEntries;
    facts.enrolmentOpen = state.enrolmentOpen;
    facts.userPinInfoRead = state.userPinInfoRead;
    facts.userPinLocked = state.userPinLocked;
    facts.pukCountLow = state.pukCountLow;
    facts.pukFinalTry = state.pukFinalTry;
    facts.pukLocked = state.pukLocked;
    facts.timeoutReadable = state.timeoutReadable;
    facts.transportPin = state.transportPin;
    facts.hasSignaturePin = state.hasSignaturePin;
    facts.pukUsable = state.pukUsable;
    facts.userPinInitialised = state.userPinInitialised;
    facts.offlineCredentialReady = state.offlineCredentialReady;
    facts.writeProtected = state.writeProtected;
    facts.state = state.state;
    facts.label = state.labelText;
    facts.pinDaysLeft = state.GetPinDaysLeft();
    facts.hasCredentialPin = state.credentialPin.has_value();
    facts.credentialPinLocked = state.credentialPin && state.credentialPin->locked;
    facts.hasSignaturePinRecord = state.signaturePin.has_value();
    facts.signaturePinTriesLeft = state.signaturePin ? state.signaturePin->triesLeft : 0;
    facts.signaturePinTransport = state.signaturePin && state.signaturePin->transport;
    return facts;
}
