/*
 * Runs the query-unknown-token command: with the main window disabled and marked not ready, it
 * reads the selected slot's reader name and the card's identification off the GUI thread behind a
 * busy box. It reports the first step that fails, and otherwise opens the registration dialog with
 * the identification bytes. QueryUnknownToken brackets the work, so the window is re-enabled and
 * refreshed whichever way IdentifyAndRegister returns. RegisterUnknownJavaCardCommand binds that
 * bracket to its menu command with the library from GetJavaCardLibrary.
 */
#include "integration/UnknownJavaCardCommand.h"

#include <cstdint>
#include <optional>

#include "core/ByteBuffer.h"
#include "core/JavaCardLibrary.h"
#include "core/TokenText.h"
#include "integration/UnknownJavaCardDialog.h"
#include "shell/BusyBox.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MessageHelpers.h"

namespace {

// The reader's name and the card's identification in it, as the reader and the card tell them.
struct CardIdentity {
    bool readerRead = false;
    wxString readerName;
    uint32_t result = 0;
    CByteBuffer identification;
};

// Asking the card waits for whatever else uses it: the window answers meanwhile. Nothing when
// the shut-down cut the wait short.
std::optional<CardIdentity> IdentifyCard(CMainWindow& window, const CJavaCardLibrary& library, CK_SLOT_ID slot)
{
    const CJavaCardLibrary* cards = &library;
    // The worker captures a pointer to the library and the slot by value. The library is asked
    // only when the slot's reader name was read, so result stays 0 when the reader was not read.
    return CallBehindBusyBox<CardIdentity>(&window, _("Reading the token..."), ModuleCallKind::MayBeGivenUp, [cards, slot] {
        CardIdentity identity;
        identity.readerRead = ReadSlotDescription(slot, identity.readerName);
        if (identity.readerRead)
            identity.result = cards->IdentifyCard(identity.readerName.utf8_string(), identity.identification);
        return identity;
    });
}

void IdentifyAndRegister(CMainWindow& window, const CJavaCardLibrary& library)
{
    if (!library.IsLoaded()) {
        ShowError(&window, _("Unable to access the Java Card handling library"));
        return;
    }
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    const std::optional<CardIdentity> identity = IdentifyCard(window, library, slot);
    if (!identity)
        return;
    if (!identity->readerRead) {
        ShowError(&window, _("Unable to access the card reader"));
        return;
    }
    // Any non-zero status from the library counts as not a Java Card, and the status itself is not
    // shown to the user.
    if (identity->result != 0) {
        ShowError(&window, _("The token is not recognised as a Java Card"));
        return;
    }
    CUnknownJavaCardDialog dialog(&window, window.GetApplication(), slot, identity->readerName,
                                  identity->identification.Data(), identity->identification.GetSize());
    dialog.ShowModal();
}

}  // namespace

void QueryUnknownToken(CMainWindow& window, const CJavaCardLibrary& library)
{
    // Disabling before the call and re-enabling after keeps other commands out while the busy box
    // and modal dialogs run. IdentifyAndRegister returns early on each failure, so the restore has
    // to sit here and not in it.
    window.SetReady(false);
    window.Enable(false);
    IdentifyAndRegister(window, library);
    window.Enable(true);
    window.SetReady(true);
    window.RefreshAfterOperation();
}

void RegisterUnknownJavaCardCommand(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_QUERY_UNKNOWN_TOKEN,
                        [](CMainWindow& window) { QueryUnknownToken(window, GetJavaCardLibrary()); });
}
