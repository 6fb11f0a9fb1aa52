#pragma once

// Checks that what a window says can be read: for the tests of single dialogs and for the
// end-to-end roads, which run them at every window the program opens.

#include <string>
#include <vector>

class wxWindow;

namespace testing_support {

// The static texts below root that are on screen but smaller than their text needs, or that run
// past the edge of the window they are in, one description each ("label" 120x17 < 160x17). The
// need is measured afresh: the toolkit's cached best size is what a label computed when it was
// laid out, which is the fault looked for.
std::vector<std::string> ClippedTexts(wxWindow* root);
// The column headings and cells of the report lists below root that their column cuts short (the
// list then ends them with an ellipsis), one description each. The last column's cells are left
// out: that column takes all the width the window gains, and a long value there is read by
// widening the window.
std::vector<std::string> CutColumns(wxWindow* root);
// The one-line read-only text fields below root too narrow for their value, one description each:
// a value the program shows to be read (a model name, a code to tell a helpdesk) is not to be
// scrolled through. Fields the user types in are left out: they scroll as the user types.
std::vector<std::string> CutValues(wxWindow* root);
// The read-only boxes of several lines below root whose text is taller than the box, one
// description each: an explanation is read, not scrolled through. Asked of the box's own scroll
// bar, once the toolkit has laid the text out.
std::vector<std::string> ScrolledTexts(wxWindow* root);

}  // namespace testing_support
