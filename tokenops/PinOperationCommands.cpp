/*
 * Registers the main window's PIN commands. Each command acts on the window's selected slot. PIN,
 * signature PIN and PUK changes start a CChangePINPUKThread worker for that kind. A token whose
 * user PIN is not initialised goes to CUnlockPINThread instead. The timeout command starts its own
 * worker. Fingerprint enrolment shows a modal dialog in a loop and refreshes the slot behind a
 * busy box after each round.
 */
#include "tokenops/PinOperationCommands.h"

#include <optional>

#include <wx/intl.h>

#include "core/TokenMonitor.h"
#include "core/VendorDefs.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "tokenops/ChangePINPUKThread.h"
#include "tokenops/ChgPinTimeoutThread.h"
#include "tokenops/EnrollFingerprintDialog.h"
#include "shell/SlotRefresh.h"
#include "tokenops/UnlockPINThread.h"

namespace {

CTokenMonitor* Monitor(CMainWindow& window)
{
    return window.GetApplication()->GetTokenMonitor();
}

void StartPinChange(CMainWindow& window, CK_ULONG kind)
{
    window.StartWorker(
        new CChangePINPUKThread(&window, window.GetApplication(), window.GetSelectedSlot(), static_cast<int32_t>(kind)));
}

void ChangePin(CMainWindow& window)
{
    // With no record for the slot, the ordinary change is started; only a known token whose user
    // PIN is not initialised goes to the unlock worker.
    const std::optional<CTokenState> record = Monitor(window)->GetTokenInfo(window.GetSelectedSlot());
    if (record && !record->userPinInitialised)
        window.StartWorker(new CUnlockPINThread(&window, window.GetApplication(), window.GetSelectedSlot(), true));
    else
        StartPinChange(window, KV_PIN_KIND_USER);
}

// Builds the dialog again, with the token's fresh flags, for as long as the PUK was wrong.
void EnrolFingerprints(CMainWindow& window)
{
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    std::optional<CTokenState> record = Monitor(window)->GetTokenInfo(slot);
    // The loop ends when a refresh leaves no record; first is true only for the first dialog.
    for (bool first = true; record; first = false) {
        CEnrollFingerprintDialog dialog(&window, window.GetApplication(), record->labelText, wxString(), slot,
                                        record->pukCountLow, record->pukFinalTry, !record->userPinInitialised, false,
                                        first);
        const int result = window.ShowCommandDialog(dialog);
        // The refresh runs after every dialog, even the last one, before its result is judged.
        const SlotRefresh refresh = RefreshSlotBehindBusyBox(&window, _("Reading the token..."), *Monitor(window), slot);
        // Only ID_ENROL_AGAIN after a refresh that was not cut short goes round again. For
        // example, any other result, or a busy box the user gave up, ends enrolment.
        if (result != ID_ENROL_AGAIN || refresh.cutShort)
            break;
        record = refresh.record;
    }
}

}  // namespace

void RegisterPinOperations(CFeatureRegistry& registry)
{
    registry.AddTokenReadingCommand(ID_CMD_CHANGE_PIN, ChangePin);
    registry.AddTokenReadingCommand(ID_CMD_CHANGE_SIGNATURE_PIN,
                                    [](CMainWindow& window) { StartPinChange(window, KV_PIN_KIND_SIGNATURE); });
    // Enrolment is registered with AddCommand, where the other commands use
    // AddTokenReadingCommand.
    registry.AddCommand(ID_CMD_ENROL_FINGERPRINTS, EnrolFingerprints);
    registry.AddTokenReadingCommand(ID_CMD_CHANGE_PUK,
                                    [](CMainWindow& window) { StartPinChange(window, KV_PIN_KIND_PUK); });
    registry.AddTokenReadingCommand(ID_CMD_CHANGE_PIN_TIMEOUT, [](CMainWindow& window) {
        window.StartWorker(new CChgPinTimeoutThread(&window, window.GetApplication(), window.GetSelectedSlot()));
    });
}
