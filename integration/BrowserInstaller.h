#pragma once

#include <vector>
#include <wx/string.h>

#include "core/RegistryHelpers.h"

class wxWindow;

// One browser found: the name shown and the browser's executable.
struct BrowserEntry {
    wxString name;
    wxString path;
};

// How an install or uninstall through the three routes ended: done by our registrar or in
// this process, only handed to the browser as a page (whose effect we cannot know), or failed.
enum class BrowserRouteResult {
    Done,
    PageOpened,
    Failed,
};

// The browser installer: finds the browsers, lets the user install or uninstall our module in
// one of them. Quietly, a machine without a browser shows nothing.
void RunBrowserInstaller(wxWindow* parent, bool quiet);

// Whether the client library was found registered by an installer run of this process; once
// set it stays set.
bool ClientLibraryFlag();
// Forgets what the installer runs found, for a second start in one process.
void ForgetClientLibraryFlag();

// One row of the browser table: the browser's product key and App Paths name under HKLM, the
// name to show and its executable's name. True with name and path when the executable exists.
bool FindBrowser(const wxString& productKey, const wxString& appPathsName, const wxString& displayName,
                 const wxString& executable, wxString& name, wxString& path);

// The browsers of the registry table in their order (the third row only without the second),
// then Firefox as this system installs it (in one of platform::BrowserFolders): each browser
// program once, however many links and wrapper scripts start it, and nothing that starts no
// browser program (see FindBrowserProgram).
std::vector<BrowserEntry> FindBrowsers();

// A REG_SZ or REG_EXPAND_SZ value (not expanded); an empty name is the key's default value.
bool ReadRegistryString(HKEY key, const wxString& valueName, wxString& value);

// Our registrar first, then the same change in this process, then a page for the browser,
// except where the profile is not this user's to write (RefusesTheProfile): that fails. Only
// the page route tells the user about its own failures. reason, when given, receives why the
// module could not be registered directly (the registrar's failure text) when the page route
// ran or the change failed so.
BrowserRouteResult InstallModuleInBrowser(wxWindow* parent, const wxString& path, wxString* reason = nullptr);
BrowserRouteResult UninstallModuleFromBrowser(wxWindow* parent, const wxString& path, wxString* reason = nullptr);
