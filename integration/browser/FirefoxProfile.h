#pragma once

#include <string>

#include "integration/browser/RegistrationError.h"

// Firefox's own folder of the current user (with its trailing slash): $HOME/.mozilla/firefox/
// when that folder exists, else $XDG_CONFIG_HOME/mozilla/firefox/ ($HOME/.config when the
// variable is unset); empty when the home folder is unknown. Nothing is created.
std::string FirefoxDataFolder();

// The folder of the profile the Firefox installed in installFolder (the folder of its real
// executable) opens by default, as bytes of the file system. The profile that installation's
// own group names as its Default wins, because that is the one current Firefox opens: the
// group "[Install<hash>]" of profiles.ini (see FirefoxInstallHash), or, when profiles.ini has
// no installation group at all, the group "[<hash>]" of installs.ini beside it, as Firefox
// itself takes it. Without one, the first "Profile..." group marked Default=1, else
// "Profile0". Another installation's group is never used. False when there is no readable
// profiles.ini (or an installs.ini there that cannot be read) or no such profile, or when the
// profile's path is empty; and, where installation groups exist, when that fallback profile is
// another installation's own or holds no database (no browser has opened it). why, when
// given, tells which.
bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why = nullptr);
