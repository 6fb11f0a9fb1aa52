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
    const int lastWidth = list.GetColumnWidth(last);
    list.Bind(wxEVT_SIZE, [&list, last, lastWidth](wxSizeEvent& event) {
        event.Skip();
        int others = 0;
        for (int column = 0; column < last; ++column)
            others += list.GetColumnWidth(column);
        list.SetColumnWidth(last, std::max(lastWidth, list.GetClientSize().GetWidth() - others));
    });
}
