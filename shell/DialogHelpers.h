#pragma once

#include <initializer_list>
#include <vector>

#include <wx/string.h>

class wxButton;
class wxDialog;
class wxFileDialog;
class wxFont;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

// Makes the close box and the Escape key end the dialog's modal loop with wxID_CANCEL even when
// it has no Cancel button (the toolkit would press its OK button instead): closing is never a yes.
void CancelOnCloseAndEscape(wxDialog& dialog);

// The row of a dialog's OK (or Yes, id wxID_OK) and Cancel (or No, id wxID_CANCEL) buttons, in
// the order of this platform's own dialogs, as every dialog of the program shows them.
wxSizer* CreateOkCancelRow(wxButton* ok, wxButton* cancel);

// The path a save chooser was answered with. A name typed without an extension gets the one of
// the chosen filter, when that filter names a single extension ("*.reg"), as the user expects
// the file to be found by it. The chooser only asked about replacing the name as typed: a file
// that the extension names is replaced only when the user says so; false when not.
bool ChosenSavePath(const wxFileDialog& chooser, wxString& path);

// One filter of a file chooser: what the files are ("Certificate Files") and the Windows
// patterns that pick them ("*.cer;*.der").
struct FileFilter {
    wxString caption;
    const char* patterns;
};

// A chooser's wildcard from its filters, each with this system's patterns and words, shown after
// the caption as the files are picked: "Certificate Files (*.cer, *.der)|*.cer;*.der". A filter
// that picks the same files as an earlier one is left out; every chooser ends with
// "All Files (*)", which stands for any filter of every file.
wxString FileChooserWildcard(std::initializer_list<FileFilter> filters);

// A text in this system's words for libraries: "plug-in DLL" becomes "plug-in library".
wxString NativeFileText(const wxString& text);

// The folder a chooser opens in: the one that the absolute path of its field's value names or
// lies in, when that folder exists, else the user's home (never the working folder).
wxString ChooserFolder(const wxString& value);

// Shows the label in another font, at the size its text takes in that font. The toolkit measures
// a label in a new font only once it is on screen: a sizer fitted before then would keep the old
// font's size, and the rest of the text would wrap out of sight.
void SetLabelFont(wxStaticText& label, const wxFont& font);

// A label in the bold face of the dialog font, and one in bold red for a warning.
wxStaticText* CreateBoldLabel(wxWindow* parent, const wxString& text);
wxStaticText* CreateWarningLabel(wxWindow* parent, const wxString& text);

// Shows a value in a read-only field wide enough for all of it: what the program shows there is
// read, not scrolled through. The field never becomes narrower than it was.
void ShowWholeValue(wxTextCtrl& field, const wxString& value);

// Disables a control. A disabled control keeps the keyboard focus it had, and the keys would then
// reach nothing: the focus moves on to next when the control held it.
void DisableKeepingTheKeys(wxWindow& control, wxWindow& next);

// Return in a field stands for a click on its dialog's button, and does only what that click would
// do: nothing while the button is disabled or hidden. The click comes once the key's handler has
// returned.
void PressFromField(wxButton& button);

// Puts a path chosen in a chooser into its field. A long path is cut on screen: the field shows
// its end, the file or folder name the user looks for.
void ShowChosenPath(wxTextCtrl& field, const wxString& path);

// Shows a text in a read-only box of several lines, tall enough for all of it wrapped at the
// box's width: an explanation is read, not scrolled through. The box never becomes lower.
void ShowWholeText(wxTextCtrl& box, const wxString& text);

// The text as lines (joined by line feeds) that the window's font draws no wider than width and
// that hold at most lineLength characters: broken at blanks and, inside a word too long for a line
// (a path), after a '/' where one fits, else where the line is full. For a text panel
// (shell/TextPanel.h) that would show such a word on one line, cut off at the window's edge.
wxString FitTextToWidth(const wxWindow& window, const wxString& text, int width, unsigned lineLength);

// The policy lights of the PIN and PUK dialogs, left to right, and their captions.
constexpr int kPolicyLightCount = 6;
wxString PolicyLightCaption(int light);

// A rule of the policy that the typed code does not meet yet: its light's caption and what the
// rule asks for, in words.
struct UnmetPolicyRule {
    wxString caption;
    wxString need;
};

// The policy's rule groups have the lights after Length and Equality, in the order of their
// descriptions: Distance, Diversification, Similarity, Restriction.
constexpr int kPolicyRuleCount = 4;
constexpr int kFirstRuleLight = kPolicyLightCount - kPolicyRuleCount;

// What the rule group of a light asks for, from the descriptions of the four groups
// (CPinPolicy::Describe...Rule): the text after its description's heading line, on one line.
// Empty for Length and Equality, which their dialog words itself.
wxString PolicyRuleNeed(int light, const wxString (&descriptions)[kPolicyRuleCount]);

// Says on a bold label whether a typed code meets every rule of the password policy: in green when
// it does, else as a warning that says, for each rule not met (the red lights above it), what it
// asks for: a keyboard user never sees a light's tooltip. The text is left unwrapped for
// FitWrappedTexts.
void ShowPolicyVerdict(wxStaticText& label, bool accepted, const std::vector<UnmetPolicyRule>& unmet);

// Wraps the labels, which hold their texts unwrapped, and fits the window to them: a dialog that
// the user cannot resize would otherwise cut a text that grew. The lines are as wide as the width
// given (the width of what the labels speak of), or wider where the window would otherwise be
// taller than its display: however much the labels say, the window shows all of it.
void FitWrappedTexts(wxTopLevelWindow& window, const std::vector<wxStaticText*>& labels, int width);
