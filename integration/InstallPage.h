#pragma once

#include <string>

// The page that asks a browser's own script interface to add or delete our module: lines
// ended by CR LF, plain ASCII. The client library's flag chooses the module file it names.
std::string InstallPageText(bool install, bool clientLibrary);

// Writes the page into a new file of its own (mode 0600) in the temporary folder and gives its
// path; false, with nothing left behind, when it cannot.
bool WriteInstallPage(bool install, bool clientLibrary, std::string& path);
