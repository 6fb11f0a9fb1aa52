#include <cstdlib>
#include <string>

#include <wx/filedlg.h>

#include "shell/DialogHelpers.h"
#include "shell/MessageDialog.h"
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
                          return answer;
                      }));
        EXPECT_EQ(replace, answer == wxID_OK);
        EXPECT_EQ(chosen, typed + ".reg");
    }
}

}  // namespace
