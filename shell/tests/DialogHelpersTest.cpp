#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "shell/DialogHelpers.h"
#include "shell/MessageDialog.h"
#include "shell/ToolkitSymbols.h"
#include "testing/GuiTest.h"
#include "testing/TempRoots.h"

using namespace testing_support;

namespace {

class DialogHelpersTest : public GuiTest {
protected:
    static std::string Folder() { return std::string(std::getenv("HOME")) + "/chosen"; }

    // What the helper makes of a chooser answered with the name typed in the folder.
    static wxString Chosen(const wxString& wildcard, int filter, const wxString& typed)
    {
        wxFileDialog chooser(nullptr, "Save", wxString(), wxString(), wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        chooser.SetFilterIndex(filter);
        const wxString path = Folder() + "/" + typed;
        chooser.SetPath(path);
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return chooser.GetPath() == path; })) << chooser.GetPath();
        wxString chosen;
        EXPECT_TRUE(ChosenSavePath(chooser, chosen));
        return chosen.Mid(Folder().length() + 1);
    }
};

TEST_F(DialogHelpersTest, ATypedNameWithoutExtensionGetsTheFiltersOne)
{
    ASSERT_TRUE(WriteTextFile(Folder() + "/present", ""));
    struct Case {
        const char* wildcard;
        int filter;
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {
        {"Save Registry File (*.reg)|*.reg", 0, "walkcard", "walkcard.reg"},
        {"Save Registry File (*.reg)|*.reg", 0, "walkcard.reg", "walkcard.reg"},
        {"Save Registry File (*.reg)|*.reg", 0, "walkcard.txt", "walkcard.txt"},
        {"Text (*.txt)|*.txt|Data (*.der)|*.der", 1, "object", "object.der"},
        {"Certificate Files (*.cer)|*.cer", 0, "alice", "alice.cer"},
        {"Text Files (*.txt)|*.txt", 0, "versions", "versions.txt"},
        {"Text Files (*.txt)|*.txt", 0, "versions.log", "versions.log"},
        {"All files (*)|*", 0, "walkcard", "walkcard"},
        {"Pictures (*.png;*.jpg)|*.png;*.jpg", 0, "walkcard", "walkcard"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chosen(c.wildcard, c.filter, c.typed), c.saved) << c.wildcard << " " << c.typed;
}

// The chooser asked about the name as typed, not about the file the extension names.
TEST_F(DialogHelpersTest, AFileTheExtensionNamesIsReplacedOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(WriteTextFile(Folder() + "/walkcard.reg", "kept"));
    for (const int answer : {wxID_CANCEL, wxID_OK}) {
        SCOPED_TRACE(answer);
        wxFileDialog chooser(nullptr, "Save", wxString(), wxString(), "Registry (*.reg)|*.reg", wxFD_SAVE);
        const wxString typed = Folder() + "/walkcard";
        chooser.SetPath(typed);
        ASSERT_TRUE(RunEventLoopUntil([&] { return chooser.GetPath() == typed; }));
        wxString chosen;
        bool replace = false;
        wxTEST_DIALOG(replace = ChosenSavePath(chooser, chosen), ExpectDialog<CMessageDialog>([answer](CMessageDialog& box) {
                          EXPECT_TRUE(box.GetTitle() == "Question");
                          EXPECT_EQ(OfferedAnswer(box), wxID_CANCEL);
                          return answer;
                      }));
        EXPECT_EQ(replace, answer == wxID_OK);
        EXPECT_EQ(chosen, typed + ".reg");
    }
}

// Each filter names the patterns it uses, and those are the ones this system's files carry.
TEST_F(DialogHelpersTest, ChooserFiltersNameThePatternsOfThisSystem)
{
    const struct {
        wxString wildcard;
        const char* expected;
    } cases[] = {
        {FileChooserWildcard({{"Applications", "*.exe"}, {"All Files", "*.*"}}), "All Files (*)|*"},
        {FileChooserWildcard({{"Applications", "*.exe"}}), "All Files (*)|*"},
        {FileChooserWildcard({{"Plug-in DLLs", "*.dll"}}), "Plug-in libraries (*.so, *.so.*)|*.so;*.so.*|All Files (*)|*"},
        {FileChooserWildcard({{"Libraries", "*.DLL;*.so;*.dll"}}), "Libraries (*.so, *.so.*)|*.so;*.so.*|All Files (*)|*"},
        {FileChooserWildcard({{"Certificate Files", "*.cer;*.der"}, {"All Files", "*.*"}}),
         "Certificate Files (*.cer, *.der)|*.cer;*.der|All Files (*)|*"},
        {FileChooserWildcard({{"Certificate Files", "*.cer;*.der"}}),
         "Certificate Files (*.cer, *.der)|*.cer;*.der|All Files (*)|*"},
        {FileChooserWildcard({{"Save Registry File", "*.reg"}}), "Save Registry File (*.reg)|*.reg|All Files (*)|*"},
        {FileChooserWildcard({{"Programs", "*.exe;*.com"}, {"Text", "*.txt"}, {"All Files", "*.*"}}),
         "Text (*.txt)|*.txt|All Files (*)|*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.wildcard.ToStdString(), c.expected);
}

// Which of the names each filter of the toolkit's chooser lets through, by the filter's name.
std::map<std::string, std::vector<std::string>> ShownByFilter(const wxString& wildcard,
                                                              const std::vector<std::string>& names)
{
    struct FilterInfo {  // GtkFileFilterInfo
        int contains;
        const char* filename;
        const char* uri;
        const char* displayName;
        const char* mimeType;
    };
    struct List {  // GSList
        void* data;
        List* next;
    };
    const auto listFilters = LookupToolkit<List* (*)(void*)>("gtk_file_chooser_list_filters");
    const auto filterName = LookupToolkit<const char* (*)(void*)>("gtk_file_filter_get_name");
    const auto passes = LookupToolkit<int (*)(void*, const FilterInfo*)>("gtk_file_filter_filter");
    const auto freeList = LookupToolkit<void (*)(List*)>("g_slist_free");
    std::map<std::string, std::vector<std::string>> shown;
    if (!listFilters || !filterName || !passes || !freeList) {
        ADD_FAILURE() << "the toolkit's file chooser functions are missing";
        return shown;
    }
    wxFileDialog chooser(nullptr, "Open", wxString(), wxString(), wildcard, wxFD_OPEN);
    List* filters = listFilters(chooser.m_widget);
    for (List* filter = filters; filter; filter = filter->next) {
        std::vector<std::string>& through = shown[filterName(filter->data)];
        for (const std::string& name : names) {
            const std::string path = "/tmp/" + name;
            const FilterInfo info {1 | 4, path.c_str(), nullptr, name.c_str(), nullptr};
            if (passes(filter->data, &info))
                through.push_back(name);
        }
    }
    freeList(filters);
    return shown;
}

// The toolkit matches a pattern as it stands: "*.*" would hide every program of this system.
TEST_F(DialogHelpersTest, TheToolkitsChooserShowsWhatEachFilterNames)
{
    const std::vector<std::string> names = {"backup", "libtasks.so", "libtasks.so.1", "alice.cer", "bob.der",
                                            "notes.txt"};
    using Shown = std::map<std::string, std::vector<std::string>>;
    const struct {
        wxString wildcard;
        Shown expected;
    } cases[] = {
        {FileChooserWildcard({{"Applications", "*.exe"}}), Shown {{"All Files (*)", names}}},
        {FileChooserWildcard({{"Plug-in DLLs", "*.dll"}}),
         Shown {{"Plug-in libraries (*.so, *.so.*)", {"libtasks.so", "libtasks.so.1"}}, {"All Files (*)", names}}},
        {FileChooserWildcard({{"Certificate Files", "*.cer;*.der"}, {"All Files", "*.*"}}),
         Shown {{"Certificate Files (*.cer, *.der)", {"alice.cer", "bob.der"}}, {"All Files (*)", names}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownByFilter(c.wildcard, names), c.expected) << c.wildcard;
}

// Windows names libraries "DLL"; this system's words are used, and only for whole words.
TEST_F(DialogHelpersTest, LibrariesAreNamedInThisSystemsWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Select plug-in DLL", "Select plug-in library"},
        {"Please select the plug-in DLL", "Please select the plug-in library"},
        {"Plug-in DLLs", "Plug-in libraries"},
        {"DLL, DLLs.", "library, libraries."},
        {"DLLHOST and MYDLL stay", "DLLHOST and MYDLL stay"},
    };
    for (const auto& [windows, here] : cases)
        EXPECT_EQ(NativeFileText(windows), here);
}

// A chooser opens where its field's value is, else in the user's home, never in the working
// folder.
TEST_F(DialogHelpersTest, ChoosersOpenWhereTheFieldsValueIs)
{
    const wxString home = wxGetHomeDir();
    const wxString folder = home + "/start";
    ASSERT_TRUE(wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const std::pair<wxString, wxString> cases[] = {
        {folder + "/libplugin.so.1", folder},  // a file, there or not: its folder
        {folder, folder},                      // a folder: itself
        {home + "/gone/libplugin.so", home},   // a folder that does not exist
        {"libplugin.so", home},                // a relative name: never the working folder
        {"", home},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ChooserFolder(value), expected) << value;
}

// A text fitted to a width: no line wider than it, nor longer than the line length; blanks where
// lines break at them are dropped, a path too long for a line breaks after a '/' that leaves the
// line at least half full, else where the line is full, and nothing else of the text is lost.
TEST_F(DialogHelpersTest, AFittedTextKeepsToItsWidthAndLosesNothingButTheBlanksItBreaksAt)
{
    wxFrame frame(nullptr, wxID_ANY, "Fitted");
    const int width = frame.GetTextExtent(wxString('m', 20)).GetWidth();
    const wxString path = "/var/lib/kestrova/" + wxString('x', 60) + "/registry/HKLM.reg";
    const struct {
        wxString text;
        unsigned lineLength;
    } cases[] = {
        {"Failed to schedule the task in the registry:\n" + path + ": read-only (5).", 200},
        {"short words, each fitting a line with others", 200},
        {"short words, each fitting a line with others", 10},
        {path, 200},
        {"\nnew lines\n\nstay\n", 200},
    };
    for (const auto& [text, lineLength] : cases) {
        const wxString fitted = FitTextToWidth(frame, text, width, lineLength);
        wxString rejoined;
        for (const wxString& line : wxSplit(fitted, '\n', '\0')) {
            EXPECT_LE(frame.GetTextExtent(line).GetWidth(), width) << line;
            EXPECT_LE(line.length(), lineLength) << line;
            rejoined << line;
        }
        wxString blanksOut = text;
        blanksOut.Replace(" ", "");
        blanksOut.Replace("\n", "");
        rejoined.Replace(" ", "");
        EXPECT_EQ(rejoined, blanksOut) << fitted;
    }
    const wxArrayString lines = wxSplit(FitTextToWidth(frame, path, width, 200), '\n', '\0');
    EXPECT_EQ(lines[0], "/var/lib/kestrova/");
    EXPECT_EQ(wxSplit(FitTextToWidth(frame, "\nnew lines\n\nstay\n", width, 200), '\n', '\0').size(), 5u);
}

}  // namespace
