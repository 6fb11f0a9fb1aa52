#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "integration/browser/BrowserIniReader.h"
#include "integration/browser/RegistrationError.h"

// Which profile a Firefox opens when it starts without being told one on its command line, as
// its profile service decides: from profiles.ini, installs.ini beside it, the old default
// profile's compatibility.ini and the variables of its environment, never from anything else in
// the profiles.

// Where the rule looks, as absolute paths.
struct FirefoxPlaces {
    std::string dataFolder;     // Firefox's folder of profiles.ini, with its trailing slash
    std::string installFolder;  // the folder of the installation's real program
};

// The variables of the environment the browser starts in that decide where its files lie and
// which profile it opens, by name; a variable set to the empty string is set.
using FirefoxEnvironment = std::map<std::string, std::string>;

// A file as the rule reads it: what reading it gave, and when it was read its text as the
// browser takes its bytes (BrowserIniText), of which a reader may keep only the keys the rule
// asks for.
enum class FirefoxFileStatus {
    Read,
    Missing,
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,
    Unreadable,
    LinkOfAnotherUser,  // the way to it leads through a link another user made
    OfAnotherUser,      // it, or the folder that holds it, belongs to another user
};
struct FirefoxFile {
    FirefoxFileStatus status = FirefoxFileStatus::Missing;
    std::string text;
};
using FirefoxFileReader = std::function<FirefoxFile(const std::string& path, const BrowserIniKeys& wanted)>;

// The profile the browser opens, or why it opens none of the profiles there are (it shows
// its profile manager or makes a new profile, or the files cannot be read as it reads them).
struct FirefoxProfileChoice {
    RegistrationError why = RegistrationError::None;
    std::string directory;  // the profile's folder when why is None
};

// A path as the browser takes it where a file names a folder by its absolute path (and as it
// takes such a path from its environment): absolute, without trailing slashes; "~name/..." is
// "/home/name/..."; none for a relative path, and for "~" and "~/...", which the browser cannot
// expand while it chooses its profile.
std::optional<std::string> FirefoxAbsolutePath(std::string_view path);

// The rule itself; it touches no file but through read, which it asks for profiles.ini,
// installs.ini and compatibility.ini by their paths, with the keys it reads of each. Linear in
// the files' size; it keeps of them only the keys it reads.
FirefoxProfileChoice ChooseFirefoxProfile(const FirefoxPlaces& places, const FirefoxEnvironment& environment,
                                          const FirefoxFileReader& read);
