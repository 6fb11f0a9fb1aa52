#include "shell/ListSelection.h"

#include <wx/listctrl.h>

void SelectFirstRow(wxListCtrl& list)
{
    if (list.GetItemCount() == 0 || list.GetSelectedItemCount() > 0)
        return;
    list.SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}
