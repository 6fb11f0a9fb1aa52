/*
 * Tests how the browser installer finds browsers, shows its dialog and adds or removes the module
 * through each route it has. SetUp points TMPDIR and the browser search path into the test's home
 * folder. As a result, the only browsers found are the shell scripts a test writes there and the
 * registry rows it seeds through RegistryImportText. Dialog tests pair two things, both passed to
 * wxTEST_DIALOG around RunBrowserInstaller: a driver that selects the single listed browser and
 * presses a button, and an expectation on the message box that follows. Page-route tests read the
 * copy the script leaves beside itself and count leftover pages by their name prefix. TearDown
 * clears the client-library flag, so a quiet run that set it cannot change which library a later
 * test's page names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "integration/BrowserInstaller.h"
#include "integration/InstallPage.h"
#include "integration/InstallerFeatures.h"
#include "integration/PelquistDialog.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/FirefoxPackageProfiles.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "platform/Registry.h"
#include "resources/IconResources.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "testing/GuiTest.h"
#include "testing/TempRoots.h"

namespace {

using namespace testing_support;

// Registry prefix of the App Paths keys, ending in a separator. SeedAppPath appends an
// executable's key name to it, and that key's default value holds the program's path.
const std::string kAppPaths = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\MICROSOFT\\Windows\\CurrentVersion\\App Paths\\";

std::string Home()
{
    // Read again on every call, so every path the helpers build lands under the test's home
    // folder.
    return std::getenv("HOME");
}

// A stand-in browser: a script that copies the page it is given (its third argument) to a
// file beside it, so a test can read what the browser was asked to show.
std::string StubBrowser(const std::string& folder, const std::string& name)
{
    const std::string path = Home() + "/" + folder + "/" + name;
    // In the script, $0 is its own path and $3 the page, so a script at home/ff/firefox leaves its
    // copy at home/ff/firefox.page, which is the file the tests read back.
    testing_support::WriteTextFile(path, "#!/bin/sh\n/bin/cp \"$3\" \"$0.page\"\n");
    // Without the execute bits the launch itself would fail, and the test would end in the error
    // box instead of the route under test.
    chmod(path.c_str(), 0755);
    return path;
}

std::string RegPath(const std::string& path)
{
    wxString escaped = wxString::FromUTF8(path);
    // Registry export text treats a backslash inside a quoted value as an escape, so each one is
    // doubled: a\b becomes a\\b. The POSIX paths used here contain slashes only and pass through
    // unchanged.
    escaped.Replace("\\", "\\\\");
    return std::string(escaped.utf8_str());
}

// Install pages left in the temporary folder (the test's home).
int PagesLeft()
{
    int pages = 0;
    // Counts only the top level of the home folder. rfind with position 0 is a prefix test, so
    // only names beginning with "kestrova-" are counted.
    for (const auto& entry : std::filesystem::directory_iterator(Home()))
        pages += entry.path().filename().string().rfind("kestrova-", 0) == 0 ? 1 : 0;
    return pages;
}

void Seed(const std::string& body)
{
    std::string error;
    // The import needs the version header and a blank line before the first key. An ASSERT inside
    // a helper returns only from the helper, but the test is still marked failed.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n" + body, &error), platform::kRegistryOk)
        << error;
}

void SeedAppPath(const std::string& appPathsName, const std::string& executable)
{
    // "@=" sets the key's default value, which is where the lookup reads the executable for the
    // App Paths rows seeded here.
    Seed("[" + kAppPaths + appPathsName + "]\n@=\"" + RegPath(executable) + "\"\n");
}

// In the installer, selects its only browser, presses the button and closes the installer.
auto PressForTheOnlyBrowser(int button)
{
    return DriveDialog<CPelquistDialog>([button](CPelquistDialog& dialog) {
        auto* list = FindControl<wxListCtrl>(&dialog, CPelquistDialog::ID_BROWSER_LIST);
        // Passes only when exactly one browser is found, so index 0 below is that browser.
        ASSERT_EQ(list->GetItemCount(), 1);
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // Enabling the button follows the selection event, so the loop runs events until it takes
        // effect; clicking earlier would press a disabled button.
        ASSERT_TRUE(RunEventLoopUntil([&] { return FindControl<wxButton>(&dialog, button)->IsEnabled(); }));
        Click(FindControl<wxButton>(&dialog, button));
        // Closes the installer after the result box of the press has been answered.
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
}

// Opens the installer (quietly as the command-line mode does, else as the menu command does),
// selects its only browser, presses the button and expects success with this text.
void ActOnTheOnlyBrowser(bool quiet, int button, const char* expected)
{
    // The driver and the expectation are given to wxTEST_DIALOG in the order the dialogs appear:
    // the installer first, then the box with the result.
    auto drive = PressForTheOnlyBrowser(button);
    auto result = ExpectDialog<CMessageDialog>([expected](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Success");
        EXPECT_EQ(UnwrappedText(*FindControls<wxStaticText>(&box).front()), expected);
        return wxID_OK;
    });
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, quiet), drive, result);
}

class BrowserInstallerTest : public testing_support::GuiTest {
protected:
    void SetUp() override
    {
        // Install pages are written to the temporary folder, so pointing TMPDIR at home lets
        // PagesLeft see any page left behind.
        setenv("TMPDIR", (Home()).c_str(), 1);
        // The tests count the browsers they make themselves: none of the machine's is looked at.
        setenv("KESTROVA_BROWSER_PATH", (Home() + "/system-browsers").c_str(), 1);
    }

    // An installer run that found the client library registered marks the process; the next
    // test starts as the program does, with nothing found.
    void TearDown() override { ForgetClientLibraryFlag(); }
};

TEST_F(BrowserInstallerTest, RegistryRowsAreListedInOrder)
{
    // Four stub scripts are made, but only three rows are expected. The Netscp6.exe row is dropped
    // because the Netscp.exe row exists, and the row for home/gone/netscape is dropped because
    // that file does not exist.
    const std::string firefox = StubBrowser("ff", "firefox");
    const std::string netscape = StubBrowser("ns", "netscp");
    const std::string netscape6 = StubBrowser("ns6", "netscp6");
    const std::string mozilla = StubBrowser("moz/Program", "mozilla");
    SeedAppPath("firefox.exe", firefox);
    SeedAppPath("Netscp.exe", netscape);
    SeedAppPath("Netscp6.exe", netscape6);
    // Product key with a version and an install folder without its trailing separator.
    Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\mozilla.org\\Mozilla]\n\"CurrentVersion\"=\"1.7\"\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\mozilla.org\\Mozilla\\1.7\\Main]\n\"Install Directory\"=\""
         + RegPath(Home() + "/moz") + "\"\n");
    // A browser whose executable is gone is not listed.
    SeedAppPath("Netscape.exe", Home() + "/gone/netscape");

    const std::vector<BrowserEntry> browsers = FindBrowsers();
    // The order is fixed by the lookup rather than by seeding order: the Netscp row, then the
    // product key named with its CurrentVersion, then firefox.exe, even though firefox.exe was
    // seeded first.
    ASSERT_EQ(browsers.size(), 3u);
    EXPECT_EQ(browsers[0].name, "Netscape");
    EXPECT_EQ(browsers[0].path, wxString::FromUTF8(netscape));
    EXPECT_EQ(browsers[1].name, "Mozilla 1.7");
    EXPECT_EQ(browsers[1].path, wxString::FromUTF8(mozilla));
    EXPECT_EQ(browsers[2].name, "Firefox");
    EXPECT_EQ(browsers[2].path, wxString::FromUTF8(firefox));
}

TEST_F(BrowserInstallerTest, ThirdRowOnlyWithoutTheSecondAndFallbackToPathValue)
{
    const std::string netscape6 = StubBrowser("ns6", "netscp6");
    // The key has no default value, only "Path" naming the folder. The entry's path is that folder
    // joined with the stub's file name, and the row is still named "Netscape".
    Seed("[" + kAppPaths + "Netscp6.exe]\n\"Path\"=\"" + RegPath(Home() + "/ns6") + "\"\n");
    const std::vector<BrowserEntry> browsers = FindBrowsers();
    ASSERT_EQ(browsers.size(), 1u);
    EXPECT_EQ(browsers[0].name, "Netscape");
    EXPECT_EQ(browsers[0].path, wxString::FromUTF8(netscape6));
}

TEST_F(BrowserInstallerTest, FirefoxInTheBrowserFoldersWithItsVersionOnce)
{
    // The script's folder also receives application.ini, which is where the version for the name
    // is read.
    const std::string firefox = StubBrowser("bin", "firefox");
    // Read as Firefox reads it: lone CR line ends, the later of two lines of a key.
    testing_support::WriteTextFile(Home() + "/bin/application.ini",
                                   "; Firefox's own\r[App]\rVendor=Mozilla\rVersion=1.0\rVersion=128.3.1esr\r");
    // The search path "relative:<home>/bin:<home>/bin" splits on colons into a relative entry and
    // the same folder twice. A single result shows that the relative entry adds nothing and the
    // repeated folder is listed once.
    setenv("KESTROVA_BROWSER_PATH", ("relative:" + Home() + "/bin:" + Home() + "/bin").c_str(), 1);
    std::vector<BrowserEntry> browsers = FindBrowsers();
    ASSERT_EQ(browsers.size(), 1u);
    // The version comes from the second Version line, with lone CR treated as a line end, so the
    // name is "Firefox 128.3.1esr" and not "Firefox 1.0".
    EXPECT_EQ(browsers[0].name, "Firefox 128.3.1esr");
    EXPECT_EQ(browsers[0].path, wxString::FromUTF8(firefox));

    // Registered under App Paths as well: listed once, with the registry's row.
    SeedAppPath("firefox.exe", firefox);
    browsers = FindBrowsers();
    ASSERT_EQ(browsers.size(), 1u);
    // When the same executable is found both in the registry and in a folder, the registry row
    // wins: the name carries no version.
    EXPECT_EQ(browsers[0].name, "Firefox");
}

TEST_F(BrowserInstallerTest, PackagedFirefoxIsListedOnceAndWrappersOfNoBrowserNotAtAll)
{
    const FirefoxPackageLayout package(Home() + "/package");
    setenv("KESTROVA_BROWSER_PATH", package.BrowserFolders().c_str(), 1);
    std::vector<BrowserEntry> browsers = FindBrowsers();
    ASSERT_EQ(browsers.size(), 1u);
    EXPECT_EQ(browsers[0].name, "Firefox 153.9.0");
    // The listed path is the package's wrapper, not the program behind it, and the name carries
    // the package's version.
    EXPECT_EQ(browsers[0].path, wxString::FromUTF8(package.Wrapper()));

    // Without its program the wrapper starts no browser; the machine's own folders, which could
    // hold a firefox-esr, are off the search path for that.
    std::filesystem::remove(package.Link());
    std::filesystem::remove(package.Program());
    // With PATH limited to the package's own bin folder, nothing on the machine can satisfy the
    // wrapper, so it must be left out rather than listed.
    setenv("PATH", (Home() + "/package/usr/bin").c_str(), 1);
    EXPECT_TRUE(FindBrowsers().empty());
}

// The list of browsers takes the keys on its first browser: Install and Uninstall are ready at once.
TEST_F(BrowserInstallerTest, TheFirstBrowserIsChosenAtOnce)
{
    SeedAppPath("firefox.exe", StubBrowser("ff", "firefox"));
    // The second argument false runs the installer as the menu command does, so the dialog appears
    // and the expectation inspects it.
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, false), ExpectDialog<CPelquistDialog>([](CPelquistDialog& dialog) {
                      auto* list = FindControl<wxListCtrl>(&dialog, CPelquistDialog::ID_BROWSER_LIST);
                      EXPECT_EQ(list->GetItemCount(), 1);
                      // GetNextItem with the selected state returns 0, meaning the first row is
                      // selected without any user input.
                      EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
                      EXPECT_TRUE(FindControl<wxButton>(&dialog, CPelquistDialog::ID_INSTALL)->IsEnabled());
                      EXPECT_TRUE(FindControl<wxButton>(&dialog, CPelquistDialog::ID_UNINSTALL)->IsEnabled());
                      return wxID_OK;
                  }));
}

// The installer's window carries the program's icon: a warning's there stood over every success
// reported in it, and the window manager gave the result boxes the same.
TEST_F(BrowserInstallerTest, TheWindowCarriesTheProgramsIcon)
{
    SeedAppPath("firefox.exe", StubBrowser("ff", "firefox"));
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, false), ExpectDialog<CPelquistDialog>([](CPelquistDialog& dialog) {
                      // Compares pixels rather than handles, since the icon on the window is a
                      // different object from the freshly loaded resource.
                      EXPECT_TRUE(SamePixels(wxBitmap(dialog.GetIcon()), LoadIconResource("MAIN")));
                      return wxID_OK;
                  }));
}

TEST_F(BrowserInstallerTest, QuietWithoutBrowserShowsAndWritesNothing)
{
    // Called outside wxTEST_DIALOG: with no browser, quiet mode returns with no dialog to answer
    // and leaves no page behind.
    RunBrowserInstaller(nullptr, true);
    EXPECT_EQ(PagesLeft(), 0);
}

TEST_F(BrowserInstallerTest, WithoutBrowserTheDialogExplainsAndOffersOnlyClose)
{
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, false), ExpectDialog<CPelquistDialog>([](CPelquistDialog& dialog) {
                      // The message is read from the control named "text". The buttons are checked
                      // as disabled, so Close is the only way out.
                      EXPECT_TRUE(UnwrappedText(*FindControlByName<wxStaticText>(&dialog, "text")).StartsWith(
                          "Unable to find any Firefox or Netscape browser."));
                      EXPECT_FALSE(FindControl<wxButton>(&dialog, CPelquistDialog::ID_INSTALL)->IsEnabled());
                      EXPECT_FALSE(FindControl<wxButton>(&dialog, CPelquistDialog::ID_UNINSTALL)->IsEnabled());
                      return wxID_OK;
                  }));
}

TEST_F(BrowserInstallerTest, InstallPageHasItsEighteenLines)
{
    // Each line ends in CRLF, so the count of LF and the count of CR are both 18.
    const std::string page = InstallPageText(true, false);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 18);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\r'), 18);
    // The two calls differ in both arguments: (true, false) yields addmodule with quilmora.dll and
    // a doInstall onLoad handler, while (false, true) yields deletemodule with ravavorered.dll and
    // doUninstall.
    EXPECT_NE(page.find("var moduleFileName = 'quilmora.dll';\r\n\r\nfunction doInstall()\r\n{\r\n"
                        "\tpkcs11.addmodule(moduleCommonName,moduleFileName,0,0);\r\n\twindow.close();\r\n}\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("<body bgcolor=\"#FFFFFF\" onLoad=\"doInstall()\">\r\n</body>\r\n</html>\r\n"), std::string::npos);
    const std::string uninstall = InstallPageText(false, true);
    EXPECT_NE(uninstall.find("var moduleFileName = 'ravavorered.dll';"), std::string::npos);
    EXPECT_NE(uninstall.find("\tpkcs11.deletemodule(moduleCommonName);\r\n"), std::string::npos);
    EXPECT_NE(uninstall.find("onLoad=\"doUninstall()\""), std::string::npos);
}

TEST_F(BrowserInstallerTest, PageRouteStartsTheBrowserWithAPrivatePageNamingTheClientLibraryOnlyWhenRegistered)
{
    // No Firefox profile: our registrar and the in-process route fail, the page route runs.
    const std::string browser = StubBrowser("pages", "firefox");
    // With no profile in the test's home, both direct routes fail and the function falls back to
    // starting the stub, which copies the page. The page names quilmora.dll because the flag is
    // not yet set.
    ASSERT_EQ(UninstallModuleFromBrowser(nullptr, wxString::FromUTF8(browser)), BrowserRouteResult::PageOpened);
    std::string page = testing_support::ReadTextFile(browser + ".page");
    EXPECT_NE(page.find("'quilmora.dll'"), std::string::npos);
    // The uninstall waited for the browser and removed its page afterwards.
    EXPECT_EQ(PagesLeft(), 0);

    // A Files entry for ravavorered.dll under the product key is what a quiet run takes as "client
    // library registered". The run sets the flag that TearDown clears again.
    Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files]\n\"ravavorered.dll\"=\"x\"\n");
    RunBrowserInstaller(nullptr, true);
    EXPECT_TRUE(ClientLibraryFlag());
    ASSERT_EQ(UninstallModuleFromBrowser(nullptr, wxString::FromUTF8(browser)), BrowserRouteResult::PageOpened);
    page = testing_support::ReadTextFile(browser + ".page");
    // With the flag set, the same route writes the other library name into the page.
    EXPECT_NE(page.find("'ravavorered.dll'"), std::string::npos);
}

TEST_F(BrowserInstallerTest, InstallPageIsPrivate)
{
    std::string path;
    // WriteInstallPage fills path with the file it created.
    ASSERT_TRUE(WriteInstallPage(true, false, path));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the page, since its mode bits are exactly 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing_support::ReadTextFile(path), InstallPageText(true, false));
    // Checks for the .html suffix. The length test keeps compare from being given a start before
    // the string.
    EXPECT_TRUE(path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0);
}

TEST_F(BrowserInstallerTest, BrowserThatCannotBeStartedIsReported)
{
    wxString text;
    // wxTEST_DIALOG wraps the call itself, so the error box raised inside it is answered before
    // the result is compared.
    wxTEST_DIALOG(EXPECT_EQ(UninstallModuleFromBrowser(nullptr, "/no/such/firefox"), BrowserRouteResult::Failed),
                  ExpectDialog<CMessageDialog>([&text](CMessageDialog& box) {
                      EXPECT_EQ(box.GetTitle(), "Error");
                      text = UnwrappedText(*FindControls<wxStaticText>(&box).front());
                      return wxID_OK;
                  }));
    // The box quotes the program and its -quiet -url arguments, so a user can see the exact
    // command that failed.
    EXPECT_TRUE(text.StartsWith("The Firefox or Netscape browser could not be launched. The following command was used:\n\n\"/no/such/firefox\" -quiet -url \""))
        << text;
}

TEST_F(BrowserInstallerTest, InstallAndUninstallThroughBrisquetFromTheDialog)
{
    // With a real profile, the direct registrar succeeds. The checks after each action count the
    // module's entries in that profile.
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    const std::string browser = StubBrowser("ff", "firefox");
    SeedAppPath("firefox.exe", browser);

    ActOnTheOnlyBrowser(false, CPelquistDialog::ID_INSTALL, "Kestrova has been successfully installed in Firefox");
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
    ActOnTheOnlyBrowser(false, CPelquistDialog::ID_UNINSTALL, "Kestrova has been successfully uninstalled from Firefox");
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
    // Our registrar did it: no page was written and no browser started.
    EXPECT_FALSE(std::filesystem::exists(browser + ".page"));
}

TEST_F(BrowserInstallerTest, PackagedFirefoxGetsTheModuleInItsOwnProfileFromTheDialogAndQuietly)
{
    const FirefoxPackageLayout package(Home() + "/package");
    setenv("KESTROVA_BROWSER_PATH", package.BrowserFolders().c_str(), 1);
    // Each group file kind gets fresh profiles, so one iteration's module entries cannot carry
    // into the next.
    for (const InstallGroupFile file : {InstallGroupFile::ProfilesIni, InstallGroupFile::InstallsIni}) {
        SCOPED_TRACE(InstallGroupFileName(file));
        const FirefoxPackageProfiles profiles(package.ProgramFolder(), file);
        ASSERT_TRUE(profiles.Created());
        const FirefoxTestProfile& own = profiles.Own();
        const FirefoxTestProfile& fallback = profiles.Fallback();

        // The menu command, then the quiet command-line mode.
        ActOnTheOnlyBrowser(false, CPelquistDialog::ID_INSTALL, "Kestrova has been successfully installed in Firefox 153.9.0");
        // The module goes into the profile that belongs to the package, and the fallback profile
        // is left without it.
        EXPECT_EQ(own.CountModules(kBrowserModuleName), 1u) << own.ListModules();
        EXPECT_EQ(fallback.CountModules(kBrowserModuleName), 0u) << fallback.ListModules();
        ActOnTheOnlyBrowser(false, CPelquistDialog::ID_UNINSTALL,
                            "Kestrova has been successfully uninstalled from Firefox 153.9.0");
        EXPECT_EQ(own.CountModules(kBrowserModuleName), 0u) << own.ListModules();
        // Quiet mode with a browser found still opens the installer dialog, which the driver
        // answers like the menu run.
        ActOnTheOnlyBrowser(true, CPelquistDialog::ID_INSTALL, "Kestrova has been successfully installed in Firefox 153.9.0");
        EXPECT_EQ(own.CountModules(kBrowserModuleName), 1u) << own.ListModules();
        EXPECT_EQ(fallback.CountModules(kBrowserModuleName), 0u) << fallback.ListModules();
    }
}

// Where neither our registrar nor this process could register the module, the box says why.
TEST_F(BrowserInstallerTest, BoxAfterTheDirectRoutesFailedNamesTheReason)
{
    const std::string browser = StubBrowser("ff", "firefox");
    SeedAppPath("firefox.exe", browser);
    // The reason carries the browser path and the cause. ShowsPartAsWrapped is used because the
    // box may break the text across lines.
    const wxString reason = wxString::FromUTF8("Cannot install in browser: " + browser + " (Firefox has no profiles.ini yet)");
    wxString shown;
    auto drive = PressForTheOnlyBrowser(CPelquistDialog::ID_INSTALL);
    auto result = ExpectDialog<CMessageDialog>([&shown](CMessageDialog& box) {
        shown = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        return wxID_OK;
    });
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, false), drive, result);
    EXPECT_TRUE(ShowsPartAsWrapped(shown, reason)) << shown;

    wxString uninstallReason;
    // The uninstall passes an out-parameter for the reason. With no profiles.ini it still falls
    // back to the page route and reports why the direct route failed.
    ASSERT_EQ(UninstallModuleFromBrowser(nullptr, wxString::FromUTF8(browser), &uninstallReason),
              BrowserRouteResult::PageOpened);
    EXPECT_EQ(uninstallReason, "DoUninstallFromBrowser failed (Firefox has no profiles.ini yet)");
}

// A profile this user may not write (here another user's) is a failure that says why: no page
// starts the browser as this user on it, and the profile is left as it is.
TEST_F(BrowserInstallerTest, AProfileOfAnotherUserIsAFailureThatNamesTheReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a profile to another user here";
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    // The id is just one no account in the test owns, so the profile becomes someone else's.
    ASSERT_EQ(testing_support::RunCommand("chown -R 54321 '" + profile.Directory() + "'"), 0);
    const std::string browser = StubBrowser("ff", "firefox");
    SeedAppPath("firefox.exe", browser);
    wxString title;
    wxString shown;
    auto drive = PressForTheOnlyBrowser(CPelquistDialog::ID_INSTALL);
    auto result = ExpectDialog<CMessageDialog>([&](CMessageDialog& box) {
        title = box.GetTitle();
        shown = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        return wxID_OK;
    });
    wxTEST_DIALOG(RunBrowserInstaller(nullptr, false), drive, result);
    EXPECT_EQ(title, "Failure");
    EXPECT_TRUE(ShowsAsWrapped(shown, wxString::FromUTF8("Kestrova failed to install in Firefox\n\nCannot install in browser: " +
                                                         browser + " (the profile belongs to another user)")))
        << shown;
    // Unlike the missing-profiles case, this failure opens no page: no copy beside the stub, no
    // page left in the temporary folder, no module added.
    EXPECT_FALSE(std::filesystem::exists(browser + ".page"));
    EXPECT_EQ(PagesLeft(), 0);
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();

    wxString reason;
    // The uninstall also ends in Failed rather than PageOpened, with the same cause in its reason.
    EXPECT_EQ(UninstallModuleFromBrowser(nullptr, wxString::FromUTF8(browser), &reason), BrowserRouteResult::Failed);
    EXPECT_EQ(reason, "DoUninstallFromBrowser failed (the profile belongs to another user)");
    EXPECT_FALSE(std::filesystem::exists(browser + ".page"));
}

TEST_F(BrowserInstallerTest, CommandsAndQuietModesAreRegistered)
{
    CFeatureRegistry& registry = CFeatureRegistry::Instance();
    // Registers into the process-wide registry. Clear at the end keeps these entries out of later
    // tests that use the same instance.
    RegisterInstallers(registry);
    EXPECT_NE(registry.FindCommand(ID_CMD_INSTALL_FIREFOX), nullptr);
    EXPECT_NE(registry.FindCommand(ID_CMD_INSTALL_ENTRUST), nullptr);
    const CommandLineTask* browserMode = registry.FindCommandLineTask(CommandLineMode::BrowserInstaller);
    const CommandLineTask* entrustMode = registry.FindCommandLineTask(CommandLineMode::EntrustInstaller);
    EXPECT_NE(browserMode, nullptr);
    EXPECT_NE(entrustMode, nullptr);
    registry.Clear();
}

TEST_F(BrowserInstallerTest, QuietModesRunFromAShellAndShowNothingWhenThereIsNothingToDo)
{
    // The built program runs under timeout, so a hang ends as a non-zero exit status instead of
    // stalling the suite. HangLimit scales the 120 seconds.
    const std::string trevalo = "timeout " + std::to_string(HangLimit(std::chrono::seconds(120)).count()) + " '" +
                                std::string(KESTROVA_BIN_DIR) + "/trevalo'";
    // The "pelquist" and "vantrosk" arguments select the two quiet modes. With no browser and no
    // ini in the test's home, each must exit with 0 and leave no page.
    EXPECT_EQ(testing_support::RunCommand(trevalo + " pelquist"), 0);
    EXPECT_EQ(testing_support::RunCommand(trevalo + " vantrosk"), 0);
    EXPECT_EQ(PagesLeft(), 0);
}

}  // namespace
