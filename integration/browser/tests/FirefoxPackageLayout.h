#pragma once

#include <filesystem>
#include <string>

#include "integration/browser/tests/SearchPathFirst.h"
#include "testing/TempRoots.h"

// The layout of the system's firefox-esr package below a folder of the test's own: usr/bin
// holds the package's wrapper script "firefox" and the link "firefox-esr" to the program;
// usr/lib/firefox-esr holds a stand-in program, its "firefox-bin" link and application.ini,
// and no soft token of its own, so the system's is used. Its usr/bin comes first on PATH while
// it stands, as the system's does, so that the wrapper's bare names are found there.
class FirefoxPackageLayout {
public:
    explicit FirefoxPackageLayout(const std::string& root) : m_root(root), m_searchPath(root + "/usr/bin")
    {
        namespace fs = std::filesystem;
        testing_support::WriteTextFile(Wrapper(), "#!/bin/sh\n\nFIREFOX=\"$(command -v firefox)\"\n"
                                                  "[ -x \"$FIREFOX.real\" ] && exec \"$FIREFOX.real\" \"$@\"\n\n"
                                                  "exec firefox-esr \"$@\"\n");
        testing_support::WriteTextFile(Program(), "#!/bin/sh\nexit 0\n");
        testing_support::WriteTextFile(ProgramFolder() + "/application.ini",
                                       "[App]\nVendor=Mozilla\nName=Firefox\nRemotingName=firefox-esr\nVersion=153.9.0\n");
        fs::permissions(Wrapper(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        fs::permissions(Program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        std::error_code ignored;
        fs::create_symlink("../lib/firefox-esr/firefox-esr", Link(), ignored);
        fs::create_symlink("firefox-esr", ProgramFolder() + "/firefox-bin", ignored);
    }

    std::string Wrapper() const { return m_root + "/usr/bin/firefox"; }
    std::string Link() const { return m_root + "/usr/bin/firefox-esr"; }
    std::string ProgramFolder() const { return m_root + "/usr/lib/firefox-esr"; }
    std::string Program() const { return ProgramFolder() + "/firefox-esr"; }
    // The folders a browser is looked for in on such a system.
    std::string BrowserFolders() const { return m_root + "/usr/bin:" + ProgramFolder(); }

private:
    std::string m_root;
    SearchPathFirst m_searchPath;
};
