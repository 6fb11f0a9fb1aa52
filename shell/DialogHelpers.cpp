#include "shell/DialogHelpers.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textwrapper.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "platform/FilePatterns.h"
#include "shell/MessageHelpers.h"

namespace {

const wxColour kWarningColour(255, 0, 0);
const wxColour kAcceptedColour(34, 139, 34);
// The least a window grows by in width when its texts would make it taller than its display.
constexpr int kWrapStep = 50;

class CLineCounter : public wxTextWrapper {
public:
    int lines = 0;

protected:
    void OnOutputLine(const wxString&) override { ++lines; }
};

}  // namespace

void CancelOnCloseAndEscape(wxDialog& dialog)
{
    // With an escape id of wxID_CANCEL and no such button, the toolkit's close handling ends the
    // dialog with wxID_CANCEL; Escape alone would then do nothing, so it closes the dialog too.
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
            dialog.Close();
        else
            event.Skip();
    });
}

namespace {

// The extension of the chooser's chosen filter when it names exactly one, else nothing.
wxString FilterExtension(const wxFileDialog& chooser)
{
    wxArrayString descriptions, patterns;
    const int filters = wxParseCommonDialogsFilter(chooser.GetWildcard(), descriptions, patterns);
    const int chosen = chooser.GetFilterIndex();
    if (chosen < 0 || chosen >= filters)
        return wxString();
    const wxString& pattern = patterns[static_cast<size_t>(chosen)];
    if (!pattern.StartsWith("*.") || pattern.find_first_of("*?;", 2) != wxString::npos)
        return wxString();
    return pattern.Mid(2);
}

}  // namespace

wxSizer* CreateOkCancelRow(wxButton* ok, wxButton* cancel)
{
    auto* row = new wxStdDialogButtonSizer();
    row->AddButton(ok);
    row->AddButton(cancel);
    row->Realize();
    return row;
}

bool ChosenSavePath(const wxFileDialog& chooser, wxString& path)
{
    wxFileName chosen(chooser.GetPath());
    const wxString extension = FilterExtension(chooser);
    if (chosen.HasExt() || extension.empty()) {
        path = chosen.GetFullPath();
        return true;
    }
    chosen.SetExt(extension);
    path = chosen.GetFullPath();
    return !chosen.Exists() ||
           AskDestructiveQuestion(chooser.GetParent(),
                                  wxString::Format(_("%s already exists.\nDo you want to replace it?"), path));
}

wxString FileChooserWildcard(std::initializer_list<FileFilter> filters)
{
    const wxString everyFile = "*";
    wxString wildcard;
    std::vector<wxString> given;
    for (const FileFilter& filter : filters) {
        const wxString patterns = wxString::FromUTF8(platform::NativeFilePatterns(filter.patterns));
        // A filter of every file is the one every chooser ends with.
        if (patterns == everyFile || std::find(given.begin(), given.end(), patterns) != given.end())
            continue;
        given.push_back(patterns);
        wxString shown = patterns;
        shown.Replace(";", ", ");
        const wxString caption = NativeFileText(filter.caption);
        wildcard += caption + " (" + shown + ")|" + patterns + "|";
    }
    return wildcard + _("All Files") + " (" + everyFile + ")|" + everyFile;
}

wxString NativeFileText(const wxString& text)
{
    return wxString::FromUTF8(platform::NativeFileWords(text.utf8_string()));
}

wxString ChooserFolder(const wxString& value)
{
    const wxFileName named(value);
    if (!value.empty() && named.IsAbsolute()) {
        if (wxFileName::DirExists(value))
            return value;
        if (wxFileName::DirExists(named.GetPath()))
            return named.GetPath();
    }
    return wxGetHomeDir();
}

void SetLabelFont(wxStaticText& label, const wxFont& font)
{
    label.SetFont(font);
    // A label whose text comes later is sized when it comes; a fixed least size would hold it back.
    if (label.GetLabelText().empty())
        return;
    // The toolkit rounds a label's width up to the next whole pixel; the measure rounds down.
    const wxSize text = label.GetTextExtent(label.GetLabelText());
    const wxSize shown = label.GetBestSize();
    label.SetMinSize(wxSize(std::max(shown.x, text.x + 1), std::max(shown.y, text.y)));
}

wxStaticText* CreateBoldLabel(wxWindow* parent, const wxString& text)
{
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    SetLabelFont(*label, label->GetFont().Bold());
    return label;
}

wxStaticText* CreateWarningLabel(wxWindow* parent, const wxString& text)
{
    wxStaticText* label = CreateBoldLabel(parent, text);
    label->SetForegroundColour(kWarningColour);
    return label;
}

void ShowWholeValue(wxTextCtrl& field, const wxString& value)
{
    field.ChangeValue(value);
    // Two characters to spare: the toolkit knows the padding of a field only once the field is
    // on screen, and measures it some pixels short before.
    const int needed =
        field.GetSizeFromTextSize(field.GetTextExtent(value).GetWidth() + 2 * field.GetCharWidth()).GetWidth();
    const wxSize least = field.GetMinSize();
    if (needed > field.GetSize().GetWidth() && needed > least.GetWidth())
        field.SetMinSize(wxSize(needed, least.GetHeight()));
}

void DisableKeepingTheKeys(wxWindow& control, wxWindow& next)
{
    if (wxWindow::FindFocus() == &control)
        next.SetFocus();
    control.Disable();
}

void PressFromField(wxButton& button)
{
    if (!button.IsEnabled() || !button.IsShown())
        return;
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    wxPostEvent(wxGetTopLevelParent(&button), click);
}

void ShowChosenPath(wxTextCtrl& field, const wxString& path)
{
    field.ChangeValue(path);
    field.SetInsertionPointEnd();
}

void ShowWholeText(wxTextCtrl& box, const wxString& text)
{
    box.ChangeValue(text);
    // Wrapped two characters short of the box and with half a line to spare: the toolkit's text view
    // keeps margins of its own that it tells only once the box is on screen.
    CLineCounter counter;
    counter.Wrap(&box, text, box.GetSize().GetWidth() - 2 * box.GetCharWidth());
    const int needed = counter.lines * box.GetCharHeight() + box.GetCharHeight() / 2;
    const wxSize least = box.GetMinSize();
    if (needed > box.GetSize().GetHeight() && needed > least.GetHeight())
        box.SetMinSize(wxSize(std::max(least.GetWidth(), box.GetSize().GetWidth()), needed));
}

namespace {

// The start of a word too long for a line that fills a line of its own: up to its last '/' that
// leaves the line at least half full, else as many characters as fit, and never none.
size_t FittingStart(const wxString& word, const std::function<bool(const wxString&)>& fits)
{
    size_t length = 1;
    while (length < word.length() && fits(word.Left(length + 1)))
        ++length;
    const size_t slash = word.Left(length).find_last_of('/');
    return slash != wxString::npos && 2 * (slash + 1) >= length ? slash + 1 : length;
}

std::vector<wxString> FitParagraph(const wxString& paragraph, const std::function<bool(const wxString&)>& fits)
{
    std::vector<wxString> lines;
    wxString line;
    for (wxString word : wxSplit(paragraph, ' ', '\0')) {
        const wxString longer = line.empty() ? word : line + " " + word;
        if (fits(longer)) {
            line = longer;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        while (!fits(word)) {
            const size_t start = FittingStart(word, fits);
            lines.push_back(word.Left(start));
            word = word.Mid(start);
        }
        line = word;
    }
    lines.push_back(line);
    return lines;
}

}  // namespace

wxString FitTextToWidth(const wxWindow& window, const wxString& text, int width, unsigned lineLength)
{
    const auto fits = [&](const wxString& line) {
        return line.length() <= lineLength && window.GetTextExtent(line).GetWidth() <= width;
    };
    std::vector<wxString> lines;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        const std::vector<wxString> fitted = FitParagraph(paragraph, fits);
        lines.insert(lines.end(), fitted.begin(), fitted.end());
    }
    return wxJoin(wxArrayString(lines.size(), lines.data()), '\n', '\0');
}

wxString PolicyLightCaption(int light)
{
    static const char* const captions[kPolicyLightCount] = {
        wxTRANSLATE("Length"),          wxTRANSLATE("Equality"),   wxTRANSLATE("Distance"),
        wxTRANSLATE("Diversification"), wxTRANSLATE("Similarity"), wxTRANSLATE("Restriction"),
    };
    return wxGetTranslation(captions[light]);
}

wxString PolicyRuleNeed(int light, const wxString (&descriptions)[kPolicyRuleCount])
{
    if (light < kFirstRuleLight || light >= kPolicyLightCount)
        return {};
    wxString need = descriptions[light - kFirstRuleLight].AfterFirst('\n');
    need.Trim().Trim(false);
    need.Replace("\n", " ");
    return need;
}

void ShowPolicyVerdict(wxStaticText& label, bool accepted, const std::vector<UnmetPolicyRule>& unmet)
{
    if (accepted) {
        label.SetForegroundColour(kAcceptedColour);
        label.SetLabel(_("The code fulfils every requirement of the policy!"));
        return;
    }
    label.SetForegroundColour(kWarningColour);
    if (unmet.empty()) {
        label.SetLabel(_("Warning! Rest the mouse pointer on a red light for a moment to see which requirement is missing."));
        return;
    }
    // One paragraph, not a line a rule: the two panels of a dialog may each name five rules, and
    // the dialog must still fit on a small screen.
    wxString text = _("Warning! Not met yet:");
    for (const UnmetPolicyRule& rule : unmet) {
        wxString need = rule.need;
        if (!need.EndsWith("."))
            need += ".";
        text << " " << wxString::Format(_("%s: %s"), rule.caption, need);
    }
    // An ampersand in a translated name or a restricted character is shown, never taken for a
    // mnemonic.
    text.Replace("&", "&&");
    label.SetLabel(text);
}

void FitWrappedTexts(wxTopLevelWindow& window, const std::vector<wxStaticText*>& labels, int width)
{
    std::vector<wxString> texts;
    for (wxStaticText* label : labels)
        texts.push_back(label->GetLabel());
    const auto wrapAt = [&](int lineWidth) {
        for (size_t i = 0; i < labels.size(); ++i) {
            labels[i]->SetLabel(texts[i]);
            labels[i]->Wrap(lineWidth);
        }
    };
    wrapAt(width);
    wxSizer* sizer = window.GetSizer();
    if (!sizer)
        return;
    // The frame the window manager adds is known once the window has been shown.
    const wxSize frame = window.GetSize() - window.GetClientSize();
    const wxRect screen = wxDisplay(&window).GetClientArea();
    const int widest = screen.GetWidth() * 9 / 10;
    const int step = std::max(width / 4, kWrapStep);
    for (int wider = width + step; wider <= widest; wider += step) {
        // What the texts need, not what the toolkit would fit, which it cuts to the display.
        if (sizer->GetMinSize().GetHeight() + frame.GetHeight() <= screen.GetHeight())
            break;
        wrapAt(wider);
    }
    window.Layout();
    if (sizer->ComputeFittingClientSize(&window) != window.GetClientSize())
        sizer->SetSizeHints(&window);
}
