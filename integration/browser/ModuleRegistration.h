#pragma once

#include <string>

#include "integration/browser/RegistrationError.h"

// Our PKCS #11 module in the module database of the default Firefox profile, changed through
// NSS's own soft-token library. Paths are bytes of the file system (UTF-8 on our systems).

// The module's name in the database.
constexpr const char* kBrowserModuleName = "Kestrova PKCS #11 Library";

enum class NssModuleOperation {
    Add = 1,
    Delete = 2,
};

// True when the product's Files key lists the client library: it is then the module to
// register instead of the token module.
bool IsClientLibraryRegistered();

// The product's name of the module file to register ("ravavorered.dll" or "quilmora.dll").
std::string ChosenModuleFile();

// Adds the module (an add when it is there already replaces it) or deletes it by name (a
// delete when it is not there succeeds without touching the database). The browser's path
// must be absolute and start a browser program (see FindBrowserProgram): that program's
// folder's libsoftokn3.so is used when it has one, else the system's; the profile is the one
// of that program's installation.
// The database records the module file by the absolute path it is found at, so that the
// browser can load it. False when anything fails, without a message; why, when given, tells
// the reason for the caller to report.
bool RegisterModuleWithNss(NssModuleOperation operation, const std::string& browserPath, const std::string& moduleFile,
                           RegistrationError* why = nullptr);

bool InstallInFirefoxProfile(const std::string& browserPath, RegistrationError* why = nullptr);
bool UninstallFromFirefoxProfile(const std::string& browserPath, RegistrationError* why = nullptr);
