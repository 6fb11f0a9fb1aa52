#pragma once

#include <string>

#include "integration/browser/FirefoxProfileChoice.h"
#include "integration/browser/RegistrationError.h"

// Firefox's own folder of the current user (with its trailing slash): $HOME/.mozilla/firefox/
// when that folder exists, else $XDG_CONFIG_HOME/mozilla/firefox/ ($HOME/.config when the
// variable is unset); empty when the home folder is unknown. Nothing is created.
std::string FirefoxDataFolder();

// A file of Firefox's profiles as Firefox reads it (ChooseFirefoxProfile's reader on the disk):
// UTF-8, or UTF-16 behind the little-endian mark.
FirefoxFile ReadFirefoxFile(const std::string& path);

// The folder of the profile that the Firefox installed in installFolder (the folder of its
// real executable) opens when it starts, by the browser's own rule (ChooseFirefoxProfile) over
// the files of the current user, as bytes of the file system. False, with why when given,
// where it opens none of the existing profiles or the files cannot be read as it reads them.
bool FindFirefoxProfile(const std::string& installFolder, std::string& directory, RegistrationError* why = nullptr);
