#pragma once

#include <wx/string.h>

#include <vector>

class wxListCtrl;
class wxWindow;

// The lists were laid out in pixels for an 8-point dialog font. Their widths are scaled by how
// much wider the characters of the font used here are, so that the texts those widths were chosen
// for still fit.

struct ListColumn {
    wxString heading;
    int designedWidth;
};

// The width on this screen of designedWidth pixels, measured in the window's font.
int ScaledWidth(const wxWindow& window, int designedWidth);

// Appends the columns at their scaled widths. The last column also takes whatever width the list
// gains beyond them, as its window is widened.
void AppendListColumns(wxListCtrl& list, const std::vector<ListColumn>& columns);

// Widens each column of a list made with AppendListColumns that cuts its heading or a row's text
// to the widest of them; never narrows one. For a list of texts of any length: call it once the
// rows are in.
void FitListColumns(wxListCtrl& list);

// The height of a report list that shows that many rows whole below its headings, in the list's
// font and with its small images as they are set now.
int ListHeightForRows(wxListCtrl& list, int rows);
