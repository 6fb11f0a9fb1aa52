#pragma once

#include <string>

// Firefox's own folder of the current user (with its trailing slash): $HOME/.mozilla/firefox/
// when that folder exists, else $XDG_CONFIG_HOME/mozilla/firefox/ ($HOME/.config when the
// variable is unset); empty when the home folder is unknown. Nothing is created.
std::string FirefoxDataFolder();

// The folder of the profile the Firefox installed in installFolder (the folder of its real
// executable) opens by default, as bytes of the file system. The profile that installation's
// own group ("[Install<hash>]", see FirefoxInstallHash) names as its Default wins, because that
// is the one current Firefox opens; without one, the first "Profile..." group marked
// Default=1, else "Profile0". Another installation's group is never used. False when there is
// no readable profiles.ini or no such profile, or when the profile's path is empty; and, for
// a file that has installation groups, when that fallback profile is another installation's
// own or holds no database (no browser has opened it).
bool FindFirefoxProfile(const std::string& installFolder, std::string& directory);
