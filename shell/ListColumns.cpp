#include "shell/ListColumns.h"

#include <wx/listctrl.h>

#include <algorithm>
#include <cmath>

namespace {

// The average character width of the 8-point dialog font the designed widths were chosen for,
// measured as below: the width of both alphabets over their 52 letters.
constexpr double kDesignedCharWidth = 6.0;
const wxString kAlphabets = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

double CharWidth(const wxWindow& window)
{
    return window.GetTextExtent(kAlphabets).GetWidth() / static_cast<double>(kAlphabets.length());
}

// The least width of a list's last column: its scaled width, or what its texts need.
struct LastColumnFloor : wxClientData {
    explicit LastColumnFloor(int least) : width(least) {}
    int width;
};

int Floor(const wxListCtrl& list)
{
    return static_cast<const LastColumnFloor*>(list.GetClientObject())->width;
}

// The width that shows the column's heading and every row's text whole.
int NeededWidth(wxListCtrl& list, int column)
{
    list.SetColumnWidth(column, wxLIST_AUTOSIZE);
    const int rows = list.GetColumnWidth(column);
    list.SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    return std::max(rows, list.GetColumnWidth(column));
}

void WidenLastColumn(wxListCtrl& list, int last)
{
    int others = 0;
    for (int column = 0; column < last; ++column)
        others += list.GetColumnWidth(column);
    list.SetColumnWidth(last, std::max(Floor(list), list.GetClientSize().GetWidth() - others));
}

}  // namespace

int ScaledWidth(const wxWindow& window, int designedWidth)
{
    return static_cast<int>(std::lround(designedWidth * CharWidth(window) / kDesignedCharWidth));
}

void AppendListColumns(wxListCtrl& list, const std::vector<ListColumn>& columns)
{
    for (const ListColumn& column : columns)
        list.AppendColumn(column.heading, wxLIST_FORMAT_LEFT, ScaledWidth(list, column.designedWidth));
    if (columns.empty())
        return;
    const int last = static_cast<int>(columns.size()) - 1;
    list.SetClientObject(new LastColumnFloor(list.GetColumnWidth(last)));
    list.Bind(wxEVT_SIZE, [&list, last](wxSizeEvent& event) {
        event.Skip();
        WidenLastColumn(list, last);
    });
}

void FitListColumns(wxListCtrl& list)
{
    const int last = list.GetColumnCount() - 1;
    for (int column = 0; column < last; ++column) {
        const int designed = list.GetColumnWidth(column);
        list.SetColumnWidth(column, std::max(designed, NeededWidth(list, column)));
    }
    if (last < 0)
        return;
    const int floor = Floor(list);
    auto* lastFloor = static_cast<LastColumnFloor*>(list.GetClientObject());
    lastFloor->width = std::max(floor, NeededWidth(list, last));
    WidenLastColumn(list, last);
}

int ListHeightForRows(wxListCtrl& list, int rows)
{
    // The list measures its rows only once it has one.
    const bool empty = list.GetItemCount() == 0;
    if (empty)
        list.InsertItem(0, "Mg");
    wxRect first;
    list.GetItemRect(0, first);
    if (empty)
        list.DeleteItem(0);
    return first.GetTop() + rows * first.GetHeight() + list.GetWindowBorderSize().GetHeight();
}
