#pragma once

class wxListCtrl;

// Selects and focuses the list's first row when it has rows and none is selected. A list the keys
// reach with no row selected answers the first arrow key from a row the user never saw chosen (its
// second row, or none), and the buttons that act on a row stay greyed until one is clicked: the
// program's lists start on their first row instead.
void SelectFirstRow(wxListCtrl& list);

// For a list that opens with no row selected, since a selection starts work the user has not asked
// for yet (a read of the row's details): while no row is selected, the first Down or Up selects the
// first row. The toolkit keeps a row it never shows as chosen, the first, and moved on from it: the
// first Down went to the second row, and Up went nowhere.
void FirstArrowSelectsFirstRow(wxListCtrl& list);
