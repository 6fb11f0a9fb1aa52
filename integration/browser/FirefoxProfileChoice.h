#pragma once

#include <functional>
#include <string>

#include "integration/browser/IniFile.h"
#include "integration/browser/RegistrationError.h"

// Which profile a Firefox opens when it starts without being told one, as its profile service
// decides: from profiles.ini, installs.ini beside it and the old default profile's
// compatibility.ini, never from anything else in the profiles.

// Where the rule looks, as absolute paths.
struct FirefoxPlaces {
    std::string home;           // the user's home folder, for profile paths that begin with "~"
    std::string dataFolder;     // Firefox's folder of profiles.ini, with its trailing slash
    std::string installFolder;  // the folder of the installation's real program
};

// A file the rule reads: its text decoded to UTF-8 when status is Read.
struct FirefoxFile {
    IniFileStatus status = IniFileStatus::Missing;
    std::string text;
};
using FirefoxFileReader = std::function<FirefoxFile(const std::string& path)>;

// The profile the browser opens, or why it opens none of the profiles there are (it shows
// its profile manager or makes a new profile, or the files cannot be read as it reads them).
struct FirefoxProfileChoice {
    RegistrationError why = RegistrationError::None;
    std::string directory;  // the profile's folder when why is None
};

// The rule itself; it touches no file but through read, which it asks for profiles.ini,
// installs.ini and compatibility.ini by their paths.
FirefoxProfileChoice ChooseFirefoxProfile(const FirefoxPlaces& places, const FirefoxFileReader& read);
