#pragma once

#include <string>

#include "integration/browser/RegistrationError.h"

// The browser program that starting this path runs, as an absolute path with every link
// resolved. A wrapper script (a "#!" script that execs the browser, as the system's packages
// put one in /usr/bin) is read, never run, and followed to the program it execs; a name
// without a folder that it execs or finds with "command -v" is looked for as the shell would,
// in the folders of PATH: the script's own where it sets PATH, else ours, which the shell
// running it would inherit. The program's folder is its installation's folder. False when the
// path is no existing file or may not be run, or is a script that execs something that cannot
// be told without running it, that does not exist or that cannot be run: that is no browser we
// can name; why, when given, then tells which of these.
bool FindBrowserProgram(const std::string& path, std::string& program, RegistrationError* why = nullptr);

// The folder of a path without its trailing separator; empty for a bare name.
std::string FolderOf(const std::string& path);
