#pragma once

#include <string>
#include <vector>

// Where the program keeps its state on this system. Every folder name comes from the
// environment so that the demo and the tests can run on private copies.
namespace platform {

// $KESTROVA_MACHINE_ROOT, default /var/lib/kestrova: machine-wide registry hives,
// the simulated tokens and the emulated Windows directories.
std::string MachineRoot();

// $XDG_CONFIG_HOME/kestrova (default ~/.config/kestrova): the current user's hive and stores.
std::string UserRoot();

// $XDG_RUNTIME_DIR/kestrova (fallback /tmp/kestrova-<uid>), created with mode 0700 when
// missing: named events and the single-instance lock. Empty when the folder is not a
// private folder of the current user.
std::string RuntimeRoot();

// The absolute folders a browser is looked for in, in order: $KESTROVA_BROWSER_PATH when it is
// set (folders separated by ':' as in PATH), else the folders of PATH and then the folders
// this system's packages install Firefox into. Relative folders are left out, since they
// would make the result depend on where the program runs.
std::vector<std::string> BrowserFolders();

// The running program's file; empty when it cannot be found.
std::string ProgramPath();

// The folder that holds the running program; empty when it cannot be found.
std::string ProgramDirectory();

// The current user's login name, or the numeric user id when it has none.
std::string UserName();

}  // namespace platform
