/*
 * Starts a list on its first row, either at once when no row is selected or on the first plain Up
 * or Down arrow that meets no selection. Both paths mark that row selected and focused together,
 * so later arrow keys move on from it.
 */
#include "shell/ListSelection.h"

#include <wx/listctrl.h>

namespace {

void SelectAndFocus(wxListCtrl& list, long row)
{
    list.SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

bool IsUpOrDown(int keyCode)
{
    return keyCode == WXK_DOWN || keyCode == WXK_UP || keyCode == WXK_NUMPAD_DOWN || keyCode == WXK_NUMPAD_UP;
}

}  // namespace

void SelectFirstRow(wxListCtrl& list)
{
    if (list.GetItemCount() == 0 || list.GetSelectedItemCount() > 0)
        return;
    SelectAndFocus(list, 0);
}

void FirstArrowSelectsFirstRow(wxListCtrl& list)
{
    list.Bind(wxEVT_KEY_DOWN, [&list](wxKeyEvent& event) {
        // Any other key, a modified arrow, an empty list or an existing selection falls through to
        // the list's own handling; only a bare Up or Down with nothing selected is taken here.
        if (!IsUpOrDown(event.GetKeyCode()) || event.HasAnyModifiers() || list.GetItemCount() == 0 ||
            list.GetSelectedItemCount() > 0) {
            event.Skip();
            return;
        }
        SelectAndFocus(list, 0);
        list.EnsureVisible(0);
    });
}
