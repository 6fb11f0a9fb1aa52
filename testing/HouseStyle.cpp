#include "testing/HouseStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <set>

#include <wx/anybutton.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

namespace testing_support {

namespace {

// The small words a title keeps in lower case between its first and last word.
const std::set<std::wstring> kMinorWords = {
    // articles
    L"a", L"an", L"the",
    // conjunctions
    L"and", L"but", L"for", L"nor", L"or", L"so", L"yet",
    // prepositions of up to three letters
    L"as", L"at", L"by", L"in", L"of", L"on", L"per", L"to", L"via",
};

// The texts kept in the wording they have always had.
const wchar_t* const kKeptTexts[] = {
    // the off-line PIN unlock wizard
    L"Off-line PIN unlock wizard", L"PIN unlock successful", L"Step 1: Select the unlock algorithm",
    L"Step 2: Report the challenge", L"Step 3: Enter the response and set a new PIN",
    // the add task wizard and its choosers
    L"Step 1: Select the task type", L"Step 2: Select the application", L"Step 2: Select the plug-in",
    L"Step 3: Select the tokens the task applies to", L"Step 4: Enter a name for the task",
    L"Task added successfully", L"Failed to add the task", L"Select application", L"Select plug-in library",
    // Manage Tasks' columns
    L"Task description", L"Task type", L"Token label", L"Token serial number",
    // notices and choosers
    L"Token locked", L"Fatal error", L"Select a directory containing CA certificates",
    // Initialise Token's captions and rules, and the unlock wizard's
    L"Token Label", L"Token Model", L"Token Profile", L"Token Label must contain some characters",
    L"Import CA Certificates", L"PUK equal to Confirmed PUK", L"PIN equal to Confirmed PIN",
    // Token Information's fields, Version Information's components
    L"Last PIN change", L"Credential management library", L"Certificate Registration support library",
    L"Certificate Registration support library wrapper", L"Common dialogs", L"PKCS #11 Library wrapper for Entrust",
    L"PKCS #11 Library wrapper with automatic login", L"Dunvelle Client library",
};

// The label as shown: the mnemonic marks gone, "&&" an ampersand.
std::wstring WithoutMnemonics(const std::wstring& label)
{
    std::wstring shown;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == L'&' && i + 1 < label.size())
            ++i;
        shown += label[i];
    }
    return shown;
}

std::wstring WithQuotedNamesAsOneWord(const std::wstring& text)
{
    std::wstring kept;
    wchar_t closing = 0;
    for (const wchar_t c : text) {
        if (closing) {
            if (c == closing)
                closing = 0;
            continue;
        }
        if (c == L'"')
            closing = L'"';
        else if (c == L'\u201C')
            closing = L'\u201D';
        kept += closing ? L'"' : c;
    }
    return kept;
}

// What a title quotes is a name (a token's label, a file's) and keeps its own capitals, and so
// do the part after a title's last " - " and its closing part in parentheses, which name what the
// window is about ("Token Locked - my token", "Token Information (my token)"). Each name stands as
// one word that begins with no letter.
std::wstring WithNamesAsOneWord(const std::wstring& text)
{
    std::wstring named = text;
    if (!named.empty() && named.back() == L')') {
        const size_t opening = named.rfind(L'(');
        if (opening != std::wstring::npos)
            named.replace(opening, std::wstring::npos, L"\"");
    }
    const size_t dash = named.rfind(L" - ");
    if (dash != std::wstring::npos)
        named.replace(dash + 3, std::wstring::npos, L"\"");
    return WithQuotedNamesAsOneWord(named);
}

bool IsOpeningMark(wchar_t c)
{
    return std::wcschr(L"([{<'\u2018\u201C", c) != nullptr;
}

// The words of the text without the punctuation around them; those that title case leaves as
// they stand are empty.
std::vector<std::wstring> Words(const std::wstring& text)
{
    std::vector<std::wstring> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t begin = text.find_first_not_of(L" \t\n", at);
        if (begin == std::wstring::npos)
            break;
        const size_t end = std::min(text.find_first_of(L" \t\n", begin), text.size());
        at = end;
        std::wstring word = text.substr(begin, end - begin);
        word.erase(0, std::find_if_not(word.begin(), word.end(), IsOpeningMark) - word.begin());
        while (!word.empty() && !std::iswalnum(word.back()))
            word.pop_back();
        // Numbers, file patterns ("*.pem") and file names ("libquilmora.so") keep their own capitals.
        if (word.empty() || !std::iswalpha(word.front()) || word.find_first_of(L"./\\_@") != std::wstring::npos)
            word.clear();
        words.push_back(word);
    }
    return words;
}

std::wstring Lower(std::wstring word)
{
    std::transform(word.begin(), word.end(), word.begin(), [](wchar_t c) { return std::towlower(c); });
    return word;
}

std::string Described(const char* what, const wxString& text)
{
    return std::string(what) + " \"" + text.utf8_string() + "\"";
}

void CheckText(const char* what, const wxString& text, std::vector<std::string>& faults)
{
    if (!InTitleCase(text.ToStdWstring()) && !KeptAsItStands(text.ToStdWstring()))
        faults.push_back(Described(what, text));
}

void CheckMenu(const wxMenu& menu, std::vector<std::string>& faults)
{
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        CheckText("menu item", item->GetItemLabel(), faults);
        if (item->GetSubMenu())
            CheckMenu(*item->GetSubMenu(), faults);
    }
}

void CheckColumns(wxListCtrl& list, std::vector<std::string>& faults)
{
    if (!list.InReportView())
        return;
    for (int column = 0; column < list.GetColumnCount(); ++column) {
        wxListItem heading;
        heading.SetMask(wxLIST_MASK_TEXT);
        list.GetColumn(column, heading);
        CheckText("column", heading.GetText(), faults);
    }
}

void CheckControls(wxWindow* window, std::vector<std::string>& faults)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown())
            continue;
        if (auto* button = dynamic_cast<wxAnyButton*>(child))
            CheckText("button", button->GetLabel(), faults);
        if (auto* list = dynamic_cast<wxListCtrl*>(child))
            CheckColumns(*list, faults);
        CheckControls(child, faults);
    }
}

wxString Caption(wxWindow* window)
{
    if (auto* files = dynamic_cast<wxFileDialog*>(window))
        return files->GetMessage();
    if (auto* folders = dynamic_cast<wxDirDialog*>(window))
        return folders->GetMessage();
    // A dialog may give GetLabel a meaning of its own (the token label it asks for).
    if (auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window))
        return topLevel->GetTitle();
    return window->GetLabel();
}

// Whether one sentence has no capitals but its first word's and those sentence case keeps.
bool SentenceInSentenceCase(const std::wstring& sentence)
{
    const std::vector<std::wstring> words = Words(sentence);
    for (size_t i = 1; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        const bool acronym = word.size() > 1 && !std::iswlower(word[1]);
        if (!word.empty() && std::iswupper(word.front()) && !acronym)
            return false;
    }
    return true;
}

}  // namespace

bool InTitleCase(const std::wstring& text)
{
    const std::vector<std::wstring> words = Words(WithNamesAsOneWord(WithoutMnemonics(text)));
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].empty())
            continue;
        const bool minor = kMinorWords.count(Lower(words[i])) != 0;
        const bool inside = i != 0 && i + 1 != words.size();
        if (minor && inside ? !std::iswlower(words[i].front()) : !std::iswupper(words[i].front()))
            return false;
    }
    return true;
}

bool InSentenceCase(const std::wstring& text)
{
    std::wstring named = WithQuotedNamesAsOneWord(WithoutMnemonics(text));
    for (const wchar_t* name : {L"Kestrova", L"Java Card", L"Firefox", L"Entrust"})
        for (size_t at = named.find(name); at != std::wstring::npos; at = named.find(name, at))
            named.replace(at, std::wcslen(name), L"\"");
    // Each sentence of a longer text begins with its own capital.
    size_t start = 0;
    for (size_t at = 0; at < named.size(); ++at) {
        const bool end = std::wcschr(L".!?", named[at]) && (at + 1 == named.size() || std::iswspace(named[at + 1]));
        if (!end && at + 1 < named.size())
            continue;
        if (!SentenceInSentenceCase(named.substr(start, at + 1 - start)))
            return false;
        start = at + 1;
    }
    return true;
}

bool KeptAsItStands(const std::wstring& text)
{
    const std::wstring shown = WithoutMnemonics(text);
    for (const wchar_t* kept : kKeptTexts) {
        const size_t length = std::wcslen(kept);
        if (shown.compare(0, length, kept) != 0)
            continue;
        const std::wstring rest = shown.substr(length);
        if (rest.empty() || rest == L":" || rest == L"*" || rest.rfind(L" (", 0) == 0 || rest.rfind(L" - ", 0) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> NotInTitleCase(const wxMenuBar& menus)
{
    std::vector<std::string> faults;
    for (size_t i = 0; i < menus.GetMenuCount(); ++i) {
        CheckText("menu", menus.GetMenuLabel(i), faults);
        CheckMenu(*menus.GetMenu(i), faults);
    }
    return faults;
}

std::vector<std::string> NotInTitleCase(wxWindow* topLevel)
{
    std::vector<std::string> faults;
    CheckText("title", Caption(topLevel), faults);
    CheckControls(topLevel, faults);
    if (auto* frame = dynamic_cast<wxFrame*>(topLevel); frame && frame->GetMenuBar()) {
        const std::vector<std::string> menuFaults = NotInTitleCase(*frame->GetMenuBar());
        faults.insert(faults.end(), menuFaults.begin(), menuFaults.end());
    }
    return faults;
}

void ExpectTitleCase(wxWindow* topLevel)
{
    for (const std::string& fault : NotInTitleCase(topLevel))
        ADD_FAILURE() << topLevel->GetClassInfo()->GetClassName() << " \"" << Caption(topLevel).utf8_string()
                      << "\": not in title case: " << fault;
}

}  // namespace testing_support
