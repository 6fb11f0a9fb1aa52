#pragma once

#include <string>

#include "integration/browser/RegistrationError.h"

// Firefox's own folder of the current user (with its trailing slash): $HOME/.mozilla/firefox/
// when that folder exists, else $XDG_CONFIG_HOME/mozilla/firefox/ ($HOME/.config when the
// variable is unset); empty when the home folder is unknown. Nothing is created.
std::string FirefoxDataFolder();

// The folder of the profile the Firefox installed in installFolder (the folder of its real
// executable) opens by default, as bytes of the file system. The profile that installation's
// own group names as its Default wins, because that is the one current Firefox opens. The
// groups are those of Firefox's own rule: where [General] of profiles.ini has a Version line,
// its "[Install<hash>]" groups alone (see FirefoxInstallHash); without that line, those groups
// with the groups "[<hash>]" of installs.ini beside it laid over them, an installs.ini Default
// winning. Without a Default of its own, the first "Profile..." group marked Default=1, else
// "Profile0"; where the file has a Version line or any installation group, that fallback must
// be no other installation's Default and hold a database (a browser has opened it), or the
// browser makes a new profile and no existing one is found. False when there is no readable
// profiles.ini (or an installs.ini that is to be read and cannot be) or no such profile, or when
// the profile's path is empty; why, when given, tells which.
bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why = nullptr);
