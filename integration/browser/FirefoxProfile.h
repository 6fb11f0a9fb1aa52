#pragma once

#include <string>

// Firefox's own folder of the current user: $HOME/.mozilla/firefox/ (with its trailing
// slash); empty when the home folder is unknown. Nothing is created.
std::string FirefoxDataFolder();

// The folder of the profile Firefox opens by default, as bytes of the file system. The
// profile an installation group ("[Install...]") names as its Default wins, because that is
// the one current Firefox opens; without one, the first "Profile..." group marked Default=1,
// else "Profile0". False when there is no profiles.ini or no such profile.
bool FindFirefoxProfile(std::string& directory);
