#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "integration/ShowVersionsDialog.h"
#include "platform/Registry.h"
#include "platform/SaveTarget.h"
#include "shell/MessageDialog.h"
#include "testing/GuiTest.h"
#include "testing/HouseStyle.h"
#include "testing/TempRoots.h"

using namespace testing_support;

namespace {

// The Windows images that the platform's tests read, made by their own script.
const std::string kImages =
    (std::filesystem::path(KESTROVA_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "platform/tests/data")
        .string();

std::string HiveString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

// The product settings and component paths registered under the product's "Files" key.
void RegisterFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0]\n"
                       "\"ProductName\"=\"Kestrova\"\n\"ProductVersion\"=\"2.0 beta\"\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Files]\n";
    for (const auto& [name, path] : files)
        text += HiveString(name) + "=" + HiveString(path) + "\n";
    std::string error;
    ASSERT_EQ(platform::RegistryImportText(text, &error), 0u) << error;
}

std::vector<std::vector<wxString>> ListRows(wxListCtrl* list)
{
    std::vector<std::vector<wxString>> rows;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        std::vector<wxString> cells;
        for (int column = 0; column < list->GetColumnCount(); ++column)
            cells.push_back(list->GetItemText(row, column));
        rows.push_back(cells);
    }
    return rows;
}

std::vector<wxString> ColumnTitles(wxListCtrl* list)
{
    std::vector<wxString> titles;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, item);
        titles.push_back(item.GetText());
    }
    return titles;
}

class ShowVersionsDialogTest : public GuiTest {};

TEST_F(ShowVersionsDialogTest, ListsInstalledVariantsAndReportsWhatItLists)
{
    RegisterFiles({
        {"quilmora.dll", kImages + "/pe32-version.dll"},
        {"quilmorax64.dll", kImages + "/pe64-version.dll"},
        // A 64-bit image under the 32-bit name counts as not installed there.
        {"vosquel.dll", kImages + "/pe64-version.dll"},
        // No version information: not installed, whatever the machine.
        {"merovaskx64.dll", kImages + "/pe64-noversion.dll"},
        // The client library's 64-bit file is registered under its own file name.
        {"ravavoreredx64.dll", kImages + "/pe64-version.dll"},
    });
    CShowVersionsDialog dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Version Information");
    auto* components = FindControlByName<wxListCtrl>(&dialog, "componentList");
    auto* product = FindControlByName<wxListCtrl>(&dialog, "productList");
    ASSERT_TRUE(components && product);
    EXPECT_EQ(ListRows(product),
              (std::vector<std::vector<wxString>>{{"Product Name", "Kestrova"}, {"Product Version", "2.0 beta"}}));
    EXPECT_EQ(ColumnTitles(components),
              (std::vector<wxString>{"Description", "File Name", "File Version 32-bit", "File Version 64-bit"}));
    const auto rows = ListRows(components);
    // The files read are named, not the product's names of its components.
    const std::vector<wxString> quilmora = {"PKCS #11 Cryptoki Library", "pe32-version.dll, pe64-version.dll",
                                            "3.1.4.2", "5.6.7.8"};
    EXPECT_NE(std::find(rows.begin(), rows.end(), quilmora), rows.end());
    const std::vector<wxString> clientLibrary = {"Dunvelle Client library", "pe64-version.dll", "-", "5.6.7.8"};
    EXPECT_NE(std::find(rows.begin(), rows.end(), clientLibrary), rows.end());
    for (const auto& row : rows) {
        EXPECT_NE(row[0], "Certificate Registration support library");
        EXPECT_NE(row[0], "Credential management library");
    }

    // The report shows what the list shows: its components, in its order, by the files it names,
    // and no component that is not installed.
    ASSERT_EQ(dialog.GetRows().size(), rows.size());
    for (size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(dialog.GetRows()[row].fileName, rows[row][1]) << row;
    const wxString report = dialog.ReportText();
    EXPECT_TRUE(report.StartsWith("Version information\r\n\r\n         Product name: Kestrova\r\n"
                                  "      Product version: 2.0 beta\r\n\r\n"
                                  "            File Name: File Version 32-bit File Version 64-bit\r\n"))
        << report;
    const char* const lines[] = {
        "pe32-version.dll, pe64-version.dll: 3.1.4.2             5.6.7.8            \r\n",
        "     pe64-version.dll: not installed       5.6.7.8            \r\n",
    };
    for (const char* line : lines)
        EXPECT_TRUE(report.Contains(line)) << line << report;
    // Six lines of title, product and heading, one a component, two of the system.
    EXPECT_EQ(static_cast<size_t>(report.Freq('\n')), 6 + rows.size() + 2) << report;
    EXPECT_FALSE(report.Contains("not installed       not installed")) << report;
    EXPECT_FALSE(report.Contains("libmerovask.so")) << report;
    for (const char* windowsName : {"quilmora.dll", "merovask.dll", "Trevalo.exe", "sarnevik.exe"})
        EXPECT_FALSE(report.Contains(windowsName)) << windowsName << report;
    EXPECT_TRUE(report.Contains("\r\n     Operating system: ")) << report;
}

TEST_F(ShowVersionsDialogTest, OurOwnProgramsReportTheirBuildVersion)
{
    CShowVersionsDialog dialog(nullptr);
    const auto rows = ListRows(FindControlByName<wxListCtrl>(&dialog, "componentList"));
    // The program is found beside the tests; its Linux build is 64-bit, and with no 32-bit file
    // anywhere there is no 32-bit column.
    const std::vector<wxString> trevalo = {"Varnholt", "trevalo", "2.0.0.0"};
    EXPECT_NE(std::find(rows.begin(), rows.end(), trevalo), rows.end());
    EXPECT_EQ(ColumnTitles(FindControlByName<wxListCtrl>(&dialog, "componentList")),
              (std::vector<wxString>{"Description", "File Name", "File Version 64-bit"}));
    // The report shows the same columns and names.
    const wxString report = dialog.ReportText();
    EXPECT_TRUE(report.Contains("            File Name: File Version 64-bit\r\n")) << report;
    EXPECT_TRUE(report.Contains("              trevalo: 2.0.0.0            \r\n")) << report;
    EXPECT_FALSE(report.Contains("32-bit")) << report;
}

// The components are named as the products they are: in title case, but for the names kept as they
// have always read.
TEST_F(ShowVersionsDialogTest, EveryComponentIsNamedInOneStyle)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* file : {"vosquel.dll", "merovask.dll", "sarnevik.exe", "nolvarik.dll", "dramivo.dll",
                             "corvesta.dll", "gimbrela.dll", "jovrenta.dll", "quilmora.dll", "brelvanto.dll",
                             "tavrenko.dll", "pelmarin.dll", "faskelin.dll", "Vostralen.dll", "dunvellesvc.exe",
                             "ravavorered.dll", "swenlora.dll", "kelvadrin.dll"})
        files.emplace_back(file, kImages + "/pe32-version.dll");
    RegisterFiles(files);
    CShowVersionsDialog dialog(nullptr);
    const auto rows = ListRows(FindControlByName<wxListCtrl>(&dialog, "componentList"));
    EXPECT_EQ(rows.size(), 19u);
    for (const auto& row : rows)
        EXPECT_TRUE(InTitleCase(row[0].ToStdWstring()) || KeptAsItStands(row[0].ToStdWstring())) << row[0];
}

// The bytes this process has read so far, as the kernel counts them.
uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0)
            return std::stoull(line.substr(6));
    }
    return 0;
}

// The bytes that building the dialog reads.
uint64_t BytesReadByTheDialog()
{
    const uint64_t before = BytesRead();
    CShowVersionsDialog dialog(nullptr);
    return BytesRead() - before;
}

// A large component file, registered under its 32-bit and its 64-bit name, is opened once for
// both of its rows' machine and version, and only its headers and tables are read.
TEST_F(ShowVersionsDialogTest, AComponentFileIsReadOnce)
{
    const std::string large = std::string(std::getenv("HOME")) + "/large.dll";
    const uint64_t size = uint64_t{128} << 20;
    std::filesystem::copy_file(kImages + "/pe64-version.dll", large);
    std::filesystem::resize_file(large, size);
    RegisterFiles({{"quilmora.dll", kImages + "/pe64-version.dll"}, {"quilmorax64.dll", kImages + "/pe64-version.dll"}});
    const uint64_t small = BytesReadByTheDialog();
    RegisterFiles({{"quilmora.dll", large}, {"quilmorax64.dll", large}});
    const uint64_t withLarge = BytesReadByTheDialog();
    EXPECT_LT(static_cast<int64_t>(withLarge) - static_cast<int64_t>(small), static_cast<int64_t>(size / 16));
}

// A save that is refused says why on the screen, the file and the reason together, and leaves
// the file as it was: here a file with a second name, which a new file would part from it.
TEST_F(ShowVersionsDialogTest, ARefusedSaveShowsItsReason)
{
    const std::string report = std::string(std::getenv("HOME")) + "/report.txt";
    ASSERT_TRUE(WriteTextFile(report, "kept"));
    ASSERT_EQ(link(report.c_str(), (report + ".second").c_str()), 0);
    CShowVersionsDialog dialog(nullptr);
    const ExpectDialog<wxFileDialog> chooser([&](wxFileDialog& files) {
        files.SetPath(wxString::FromUTF8(report));
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return files.GetPath() == wxString::FromUTF8(report); }));
        return wxID_OK;
    });
    const DriveDialog<CMessageDialog> error([&](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        const wxString shown = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        EXPECT_TRUE(ShowsAsWrapped(shown, "Failed to open " + wxString::FromUTF8(report) + " for writing: " +
                                              platform::SaveRefusalText(platform::SaveRefusal::HardLinked)))
            << shown;
        box.EndModal(wxID_OK);
    });
    wxTEST_DIALOG(Click(FindControlByLabel<wxButton>(&dialog, "&Save Information...")), chooser, error);
    EXPECT_EQ(ReadTextFile(report), "kept");
}

TEST(ComponentNames, SixtyFourBitTwin)
{
    EXPECT_EQ(Component64BitName("quilmora.dll"), "quilmorax64.dll");
    EXPECT_EQ(Component64BitName("Trevalo.exe"), "Trevalox64.exe");
}

}  // namespace
