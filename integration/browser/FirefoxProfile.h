#pragma once

#include <string>

#include "integration/browser/FirefoxProfileChoice.h"
#include "integration/browser/RegistrationError.h"

// The variables of this process that decide where the browser's files lie and which profile it
// opens (FirefoxDataFolder, ChooseFirefoxProfile): the browser that the same user starts
// inherits them.
FirefoxEnvironment FirefoxEnvironmentOfThisProcess();

// Firefox's own folder of the user of that environment (with its trailing slash), as the
// browser finds it: MOZ_APP_DATA where it names a folder; else $HOME/.mozilla/firefox/ where
// that exists or MOZ_LEGACY_HOME begins with 1; else
// $XDG_CONFIG_HOME/mozilla/firefox/ ($HOME/.config where the variable names no folder). Empty
// when HOME names no folder. Nothing is created.
std::string FirefoxDataFolder(const FirefoxEnvironment& environment);
std::string FirefoxDataFolder();

// A file of Firefox's as Firefox reads it (ChooseFirefoxProfile's reader on the disk): a regular
// file of at most 4 GiB (the browser refuses a larger one), its bytes taken as the browser takes
// them, of which only the keys wanted are kept (BrowserIniReader). The links on the way are
// followed only where the one rule for links allows (SaveTarget; LinkOfAnotherUser otherwise).
FirefoxFile ReadFirefoxFile(const std::string& path, const BrowserIniKeys& wanted);

// The folder of the profile that the Firefox installed in installFolder (the folder of its
// real executable) opens when it starts, by the browser's own rule (ChooseFirefoxProfile) over
// the files and the environment of the current user, as bytes of the file system. The files
// that decide it are read as ReadFirefoxFile reads them, and must be this user's, in folders of
// this user's: the profile that another user's files name is that user's to change. False, with
// why when given, where it opens none of the existing profiles or the files cannot be read as
// it reads them.
bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why = nullptr);
