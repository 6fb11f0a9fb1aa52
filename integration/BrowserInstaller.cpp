/*
 * Finds installed browsers and installs or uninstalls the module in one of them. FindBrowsers
 * walks a registry table of browser products, then the system's browser folders, and keeps each
 * real browser program only once. A change tries three routes in order: the helper registrar, the
 * same profile change in this process, and then an install page opened in the browser.
 * RunBrowserInstaller opens the dialog with a message chosen by whether its search found anything.
 * g_clientLibrary is set when the client library is found registered; it is passed to the page
 * writer and read through ClientLibraryFlag.
 */
#include "integration/BrowserInstaller.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include <wx/intl.h>

#include "core/FileWrapper.h"
#include "integration/FileExists.h"
#include "integration/InstallPage.h"
#include "integration/PelquistDialog.h"
#include "integration/browser/BrowserHelper.h"
#include "integration/browser/BrowserIni.h"
#include "integration/browser/BrowserProgram.h"
#include "integration/browser/BrowserProtocol.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/ModuleRegistration.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TextEncoding.h"
#include "shell/MessageDialog.h"
#include "shell/MessageHelpers.h"

namespace {

// Set only in RunBrowserInstaller and cleared only by ForgetClientLibraryFlag; WriteInstallPage
// receives it when it builds the page.
bool g_clientLibrary = false;

// One table row, holding the same four strings that FindBrowser takes.
struct BrowserRow {
    const char* productKey;
    const char* appPathsName;
    const char* displayName;
    const char* executable;
};

const BrowserRow kBrowserRows[] = {
    {"SOFTWARE\\Netscape\\Netscape Navigator", "Netscape.exe", "Netscape Communicator", "netscape.exe"},
    {"SOFTWARE\\Netscape\\Netscape", "Netscp.exe", "Netscape", "netscp.exe"},
    {"SOFTWARE\\Netscape\\Netscape 6", "Netscp6.exe", "Netscape", "netscp6.exe"},
    {"SOFTWARE\\mozilla.org\\Mozilla", "mozilla.exe", "Mozilla", "mozilla.exe"},
    {"SOFTWARE\\Mozilla\\Mozilla Firefox", "firefox.exe", "Firefox", "firefox.exe"},
};
// Indices into kBrowserRows: FindBrowsers skips the third row once the second was found.
constexpr size_t kSecondRow = 1;
constexpr size_t kThirdRow = 2;

// The trailing backslash lets an App Paths name be appended directly.
const wxString kAppPaths = "SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion\\App Paths\\";

// The names this system's packages give Firefox.
const char* const kSystemFirefoxNames[] = {"firefox", "firefox-esr"};

// The UTF-8 bytes of the text, taken with the buffer's own length.
std::string Bytes(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Programs carry no ".exe" here.
wxString ProgramName(const wxString& executable)
{
    wxString name = executable;
    // The test ignores case, but the removal works on the original text: "Netscp6.EXE" becomes
    // "Netscp6".
    if (name.Lower().EndsWith(".exe"))
        name.RemoveLast(4);
    return name;
}

wxString WithSeparator(const wxString& folder)
{
    // For example, "/opt/b" becomes "/opt/b/", while "/opt/b/" is kept as it is.
    return folder.EndsWith("/") ? folder : folder + "/";
}

// Closes the key when it goes.
class OpenKey {
public:
    explicit OpenKey(const wxString& path)
    {
        // A failed open leaves m_key null; Get then returns null and the destructor closes
        // nothing.
        if (OpenRegistryKey(HKEY_LOCAL_MACHINE, path, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~OpenKey()
    {
        if (m_key)
            CloseRegistryKey(m_key);
    }
    // Copies are forbidden so that a key is never closed twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

bool FirstExisting(const std::vector<wxString>& candidates, wxString& path)
{
    for (const wxString& candidate : candidates) {
        // Empty candidates are skipped, and the first existing one wins in list order.
        if (!candidate.empty() && FileExists(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

bool FindInProductKey(const wxString& productKey, const wxString& displayName, const wxString& executable,
                      wxString& name, wxString& path)
{
    OpenKey product(productKey);
    wxString version;
    // CurrentVersion names the subkey that holds the install details; without it there is nothing
    // to read.
    if (!product.Get() || !ReadRegistryString(product.Get(), "CurrentVersion", version))
        return false;
    // The versioned name is set even if no executable is found after this, and it is kept when
    // FindBrowser falls back to App Paths.
    name = displayName + " " + version;
    OpenKey main(productKey + "\\" + version + "\\Main");
    if (!main.Get())
        return false;
    wxString candidate;
    // PathToExe is used only if that file exists; otherwise the install folder is tried.
    if (ReadRegistryString(main.Get(), "PathToExe", candidate) && FileExists(candidate)) {
        path = candidate;
        return true;
    }
    wxString folder;
    if (!ReadRegistryString(main.Get(), "Install Directory", folder))
        return false;
    folder = WithSeparator(folder);
    // For example, folder "/opt/b" and "netscape.exe" try "/opt/b/Program/netscape" first, then
    // "/opt/b/netscape".
    return FirstExisting({folder + "Program/" + ProgramName(executable), folder + ProgramName(executable)}, path);
}

bool FindInAppPaths(const wxString& appPathsName, const wxString& executable, wxString& path)
{
    OpenKey appPaths(kAppPaths + appPathsName);
    if (!appPaths.Get())
        return false;
    wxString candidate;
    // The empty value name reads the key's default value, which is tried as the executable's path.
    if (ReadRegistryString(appPaths.Get(), wxString(), candidate) && FileExists(candidate)) {
        path = candidate;
        return true;
    }
    wxString folder;
    if (!ReadRegistryString(appPaths.Get(), "Path", folder))
        return false;
    // The fallback takes the folder from the Path value and looks for the program without ".exe"
    // in it.
    return FirstExisting({WithSeparator(folder) + ProgramName(executable)}, path);
}

bool IsExecutable(const std::string& path)
{
    // The file must exist, and access with X_OK must grant this user execute permission.
    return FileExists(wxString::FromUTF8(path)) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SystemFirefoxCandidates()
{
    std::vector<std::string> candidates;
    // Every folder is paired with every name, in folder order, so when AddInstallation removes
    // duplicates an earlier folder's path is the one kept.
    for (const std::string& folder : platform::BrowserFolders()) {
        for (const char* name : kSystemFirefoxNames)
            candidates.push_back(folder + "/" + name);
    }
    return candidates;
}

// Firefox's version, from the application.ini beside its program, read as Firefox reads it.
wxString SystemFirefoxName(const std::string& program)
{
    // Only the Version key of the App group is asked for from the file.
    const FirefoxFile file = ReadFirefoxFile(FolderOf(program) + "/application.ini",
                                             {[](std::string_view group) { return group == "App"; }, {"Version"}});
    const std::optional<std::string_view> version = BrowserIniString(file.text, "App", "Version");
    // A missing or empty version leaves the plain name.
    if (version && !version->empty())
        return "Firefox " + wxString(platform::WideFromUtf8Replacing(std::string(*version)));
    return "Firefox";
}

// Each installation once: a path that starts the program of an entry before it (a link, a
// wrapper script), or no browser program at all, adds nothing. Without a name the entry is a
// Firefox named after its program's version.
void AddInstallation(const wxString& name, const wxString& path, std::vector<std::string>& programs,
                     std::vector<BrowserEntry>& browsers)
{
    std::string program;
    // FindBrowserProgram resolves the path to the program it starts; if none is found, or that
    // program is already listed, nothing is added, so the first entry for a program keeps its
    // name.
    if (!FindBrowserProgram(Bytes(path), program)
        || std::find(programs.begin(), programs.end(), program) != programs.end())
        return;
    programs.push_back(program);
    browsers.push_back({name.empty() ? SystemFirefoxName(program) : name, path});
}

void ShowLaunchFailure(wxWindow* parent, const wxString& commandLine)
{
    const wxString text = wxString::Format("%s\n%s\n\n%s", _("The Firefox or Netscape browser could not be launched."),
                                           _("The following command was used:"), commandLine);
    CMessageDialog box(parent, _("Error"), text, wxICON_ERROR);
    box.ShowModal();
}

// The page route: the browser is started by its absolute path with the page, never through
// a shell. An install leaves the page for the browser; an uninstall waits for the browser.
BrowserRouteResult OpenPageInBrowser(wxWindow* parent, const wxString& browser, bool install)
{
    std::string page;
    // The page is a temporary file whose path comes back in page; if it cannot be written, the
    // route ends before any browser starts.
    if (!WriteInstallPage(install, g_clientLibrary, page)) {
        ShowError(parent, install ? _("Failed to create a temporary installation script")
                                  : _("Failed to create a temporary uninstallation script"));
        return BrowserRouteResult::Failed;
    }
    const std::string program = Bytes(browser);
    const std::vector<std::string> arguments = {"-quiet", "-url", page};
    const bool absolute = !program.empty() && program.front() == '/' && FileExists(browser);
    // A relative path, an empty one or a missing file is never started and counts as a launch
    // failure; an install spawns the browser and returns, an uninstall waits for it to exit.
    const bool started = absolute
        && (install ? platform::SpawnDetached(program, arguments) : platform::SpawnAndWait(program, arguments));
    if (!started) {
        // The unused page is deleted before the command line that was tried is shown.
        unlink(page.c_str());
        ShowLaunchFailure(parent, wxString::Format("\"%s\" -quiet -url \"%s\"", browser, wxString::FromUTF8(page)));
        return BrowserRouteResult::Failed;
    }
    // The browser has exited after an uninstall, so its page can go.
    if (!install)
        CFileWrapper::Remove(wxString::FromUTF8(page));
    return BrowserRouteResult::PageOpened;
}

BrowserRouteResult ChangeModuleInBrowser(wxWindow* parent, const wxString& path, bool install, wxString* reason)
{
    const std::string browser = Bytes(path);
    std::string failure;
    // First route: the helper registrar; any failure text it gives is kept for reason.
    if (RunBrowserHelper(install ? browser_protocol::kInstallCommand : browser_protocol::kUninstallCommand, browser,
                         &failure))
        return BrowserRouteResult::Done;
    RegistrationError why = RegistrationError::None;
    // Second route: the same profile change made in this process, which reports its cause through
    // why.
    if (install ? InstallInFirefoxProfile(browser, &why) : UninstallFromFirefoxProfile(browser, &why))
        return BrowserRouteResult::Done;
    // The registrar's answer names the reason; where it gave none, the same registration here does.
    if (reason)
        *reason = wxString::FromUTF8(failure.empty() ? RegistrationFailureText(install, browser, why) : failure);
    // The browser started by this user would write the same profile.
    if (RefusesTheProfile(why))
        return BrowserRouteResult::Failed;
    // Third route: the page, which shows its own failures to the user.
    return OpenPageInBrowser(parent, path, install);
}

}  // namespace

bool ClientLibraryFlag()
{
    return g_clientLibrary;
}

void ForgetClientLibraryFlag()
{
    g_clientLibrary = false;
}

bool ReadRegistryString(HKEY key, const wxString& valueName, wxString& value)
{
    uint32_t type = 0;
    uint32_t size = 0;
    // The first query asks only for the type and the size; anything other than a string type
    // fails.
    if (QueryRegistryValue(key, valueName, &type, nullptr, &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The second query fills a buffer of that size, and the type is checked again on this answer.
    std::vector<uint8_t> data(size);
    if (QueryRegistryValue(key, valueName, &type, data.data(), &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // Decoded as UTF-16LE over no more than the buffer's size, then cut at the first NUL: the
    // bytes for "ab", a NUL and anything after it give "ab".
    std::wstring text = platform::WideFromUtf16Le(data.data(), std::min<size_t>(size, data.size()));
    const size_t end = text.find(L'\0');
    value = wxString(end == std::wstring::npos ? text : text.substr(0, end));
    return true;
}

bool FindBrowser(const wxString& productKey, const wxString& appPathsName, const wxString& displayName,
                 const wxString& executable, wxString& name, wxString& path)
{
    // The plain display name is the default; FindInProductKey may replace it with the versioned
    // name.
    name = displayName;
    // App Paths is tried only when the product key leads to no existing executable.
    return FindInProductKey(productKey, displayName, executable, name, path)
        || FindInAppPaths(appPathsName, executable, path);
}

std::vector<BrowserEntry> FindBrowsers()
{
    std::vector<BrowserEntry> browsers;
    std::vector<std::string> programs;
    bool secondRowFound = false;
    // For example, when row 1 is found, row 2 is skipped; rows 0, 3 and 4 are always tried.
    for (size_t row = 0; row < sizeof kBrowserRows / sizeof kBrowserRows[0]; ++row) {
        if (row == kThirdRow && secondRowFound)
            continue;
        const BrowserRow& entry = kBrowserRows[row];
        wxString name;
        wxString path;
        if (!FindBrowser(entry.productKey, entry.appPathsName, entry.displayName, entry.executable, name, path))
            continue;
        // Any row that FindBrowser accepts counts, even if AddInstallation then drops it as a
        // duplicate.
        secondRowFound = secondRowFound || row == kSecondRow;
        AddInstallation(name, path, programs, browsers);
    }
    // System installs come after the registry rows, so a program already listed from the registry
    // keeps its registry name.
    for (const std::string& candidate : SystemFirefoxCandidates()) {
        // The empty name makes AddInstallation name the entry after the program's version.
        if (IsExecutable(candidate))
            AddInstallation(wxString(), wxString::FromUTF8(candidate), programs, browsers);
    }
    return browsers;
}

BrowserRouteResult InstallModuleInBrowser(wxWindow* parent, const wxString& path, wxString* reason)
{
    return ChangeModuleInBrowser(parent, path, true, reason);
}

BrowserRouteResult UninstallModuleFromBrowser(wxWindow* parent, const wxString& path, wxString* reason)
{
    return ChangeModuleInBrowser(parent, path, false, reason);
}

void RunBrowserInstaller(wxWindow* parent, bool quiet)
{
    // The flag is never cleared here, so it stays true for later runs until
    // ForgetClientLibraryFlag is called.
    if (IsClientLibraryRegistered())
        g_clientLibrary = true;
    CPelquistDialog dialog(parent);
    const bool found = dialog.FindBrowsers();
    // In quiet mode, finding no browser shows nothing; otherwise the dialog opens with a message
    // chosen by the result of its search.
    if (!found && quiet)
        return;
    dialog.SetMessage(found ? _("Please select a browser from the list below and press the Install button to start "
                                "the installation of Kestrova.")
                            : _("Unable to find any Firefox or Netscape browser.\n\nPlease install a browser first and "
                                "then run the Kestrova Brisquet again."));
    dialog.ShowModal();
}
