#pragma once

// Checks the capitals of what names a window, a command or a column, the way the desktop writes
// them: titles, buttons, menu items and list column headings in title case (labels, in sentence
// case, are not looked at).

#include <string>
#include <vector>

class wxMenuBar;
class wxWindow;

namespace testing_support {

// Whether the text is in title case: every word begins with a capital but articles, conjunctions
// and prepositions of up to three letters, which are in lower case unless they begin or end the
// text. A mnemonic mark is no part of a word; words that begin with no letter (numbers, file
// patterns), file names and names are taken as they stand: a name is in double quotes, after
// the text's last " - " or in the parentheses that end it.
bool InTitleCase(const std::wstring& text);

// Whether a label is in sentence case: no word but the first begins with a capital, but
// acronyms (PIN, CA, IDs), names in double quotes and the product names Kestrova, Java Card,
// Firefox and Entrust. A mnemonic mark is no part of a word.
bool InSentenceCase(const std::wstring& text);

// Whether the text is one of those the program keeps in the wording its users and documents know,
// though it is not in the house style (a title in sentence case, a label with a capital inside):
// the text, or the text followed by ":", "*" or what a title adds after " (" or " - ".
bool KeptAsItStands(const std::wstring& text);

// The title, the shown buttons and list column headings of a top-level window, and the menus and
// items of its menu bar, that are not in title case and not kept as they stand, one description
// each. A native chooser's
// title is its message.
std::vector<std::string> NotInTitleCase(wxWindow* topLevel);
std::vector<std::string> NotInTitleCase(const wxMenuBar& menus);

// Fails the running test for each of them: looked at whenever a window comes on screen and
// whenever a test answers a dialog without showing it.
void ExpectTitleCase(wxWindow* topLevel);

}  // namespace testing_support
