#include "integration/UnknownJavaCardCommand.h"

#include "core/ByteBuffer.h"
#include "core/JavaCardLibrary.h"
#include "core/TokenText.h"
#include "integration/UnknownJavaCardDialog.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MessageHelpers.h"

namespace {

void IdentifyAndRegister(CMainWindow& window, const CJavaCardLibrary& library)
{
    if (!library.IsLoaded()) {
        ShowError(&window, _("Unable to access the Java Card handling library"));
        return;
    }
    const CK_SLOT_ID slot = window.GetSelectedSlot();
    wxString readerName;
    if (!ReadSlotDescription(slot, readerName)) {
        ShowError(&window, _("Unable to access the card reader"));
        return;
    }
    CByteBuffer identification;
    if (library.IdentifyCard(readerName.utf8_string(), identification) != 0) {
        ShowError(&window, _("The token is not recognised as a Java Card"));
        return;
    }
    CUnknownJavaCardDialog dialog(&window, window.GetApplication(), slot, readerName, identification.Data(),
                                  identification.GetSize());
    dialog.ShowModal();
}

}  // namespace

void QueryUnknownToken(CMainWindow& window, const CJavaCardLibrary& library)
{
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
