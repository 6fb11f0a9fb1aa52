/*
 * Lets the user pick a token in the selection dialog, and opens its session behind a busy box.
 */
#include "shell/DialogTokenChooser.h"

#include <utility>

#include <wx/intl.h>

#include "core/SessionOpening.h"
#include "shell/BusyBox.h"
#include "shell/TokenDialog.h"

bool CDialogTokenChooser::ChooseToken(wxWindow* parent, const std::vector<TokenChoice>& tokens, CK_SLOT_ID& chosen)
{
    CTokenDialog dialog(parent);
    for (const TokenChoice& token : tokens)
        dialog.AddToken(token.name, token.slot);
    // The dialog's end code is not used: a choice exists only if a slot ended up selected, and
    // with none, chosen is left untouched.
    dialog.ShowModal();
    const std::optional<CK_SLOT_ID> slot = dialog.GetSelectedSlot();
    if (!slot)
        return false;
    chosen = *slot;
    return true;
}

CK_RV CDialogTokenChooser::OpenSession(wxWindow* parent, const CSessionOpening& opening)
{
    // When the wait yields no answer, the session open counts as cancelled.
    return CallModuleBehindBusyBox(parent, _("Opening the session..."), ModuleCallKind::MayBeGivenUp, opening.Call(),
                                   opening.Undo())
        .value_or(CKR_FUNCTION_CANCELED);
}
