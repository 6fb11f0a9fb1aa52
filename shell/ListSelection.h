#pragma once

class wxListCtrl;

// Selects and focuses the list's first row when it has rows and none is selected. A list the keys
// reach with no row selected answers the first arrow key from a row the user never saw chosen (its
// second row, or none), and the buttons that act on a row stay greyed until one is clicked: the
// program's lists start on their first row instead.
void SelectFirstRow(wxListCtrl& list);
