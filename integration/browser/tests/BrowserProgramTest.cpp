/*
 * Tests FindBrowserProgram, which follows a path given for a browser to the canonical path of the
 * program that would run. It follows links, and it reads shell wrapper scripts and their exec
 * lines without running them. Programs and scripts are laid out in the home folder with
 * MakeProgram, while SearchPathFirst or FirefoxPackageLayout sets the search path for as long as
 * they stand. Each found path is compared with fs::canonical of the expected file, and a false
 * result means no single program could be settled on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "integration/browser/BrowserProgram.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/SearchPathFirst.h"
#include "testing/IrregularFiles.h"
#include "testing/TempRoots.h"

namespace {

namespace fs = std::filesystem;

std::string Home()
{
    return std::getenv("HOME");
}

void MakeProgram(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(testing_support::WriteTextFile(path, text));
    // owner_all replaces the file's permissions with read, write and execute for the owner alone.
    // Files written without this call stay unrunnable, as the "twice" and "plain" cases need.
    fs::permissions(path, fs::perms::owner_all);
}

TEST(BrowserProgram, LinksAndTheSystemsWrapperLeadToTheProgram)
{
    const FirefoxPackageLayout package(Home() + "/package");
    const std::string program = fs::canonical(package.Program()).string();
    // The wrapper script, the usr/bin link, the program itself and its firefox-bin link must all
    // lead to the same canonical program.
    for (const std::string& path : {package.Wrapper(), package.Link(), package.Program(), package.ProgramFolder() + "/firefox-bin"}) {
        std::string found;
        ASSERT_TRUE(FindBrowserProgram(path, found)) << path;
        EXPECT_EQ(found, program) << path;
    }
    // A program the wrapper finds beside itself under the name ".real" comes first.
    MakeProgram(package.Wrapper() + ".real", "#!/bin/sh\nexit 0\n");
    std::string found;
    ASSERT_TRUE(FindBrowserProgram(package.Wrapper(), found));
    // The layout puts usr/bin first on PATH, so the wrapper's "command -v firefox" names the
    // wrapper itself. Its firefox.real is then taken before the exec of firefox-esr.
    EXPECT_EQ(found, fs::canonical(package.Wrapper() + ".real").string());
    fs::remove_all(Home() + "/package");
}

TEST(BrowserProgram, ScriptsAreReadNeverRun)
{
    const std::string folder = Home() + "/scripts";
    // The shell finds bare names in the script's folder and, after it, in "later"; "own" is on
    // no search path but the one a script sets itself.
    const SearchPathFirst searchPath(folder + ":" + folder + "/later");
    MakeProgram(folder + "/real", "#!/bin/sh\nexit 0\n");
    MakeProgram(folder + "/marker-maker", "#!/bin/sh\ntouch \"$0.ran\"\n");
    MakeProgram(folder + "/later/elsewhere", "#!/bin/sh\nexit 0\n");
    MakeProgram(folder + "/later/twice", "#!/bin/sh\nexit 0\n");
    MakeProgram(folder + "/own/hidden", "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(testing_support::WriteTextFile(folder + "/twice", "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(testing_support::WriteTextFile(folder + "/plain", "#!/bin/sh\nexit 0\n"));
    // canonical needs an existing file, so expected paths are taken only after the files are made.
    const std::string real = fs::canonical(folder + "/real").string();
    const std::string elsewhere = fs::canonical(folder + "/later/elsewhere").string();
    const std::string hidden = fs::canonical(folder + "/own/hidden").string();
    std::string doubling;
    // A starts as "/" and doubles on each of 5000 lines, so expanding it would need 2^5000 bytes;
    // the case expects a refusal rather than an answer.
    for (int line = 0; line < 5000; ++line)
        doubling += "A=\"$A$A\"\n";
    // A search path of over a thousand folders, searched line after line.
    std::string crowded = "#!/bin/sh\nPATH=/n";
    // The text starts at 17 characters and grows by 3 per ":/n" until past 4000, giving about 1330
    // folders once the script's folder is added last. Only that last folder holds "real".
    while (crowded.size() < 4000)
        crowded += ":/n";
    crowded += ":" + folder + "\n";
    for (int line = 0; line < 8; ++line)
        crowded += "A=\"$(command -v none)\"\n";
    crowded += "exec real\n";
    const struct {
        const char* name;
        std::string script;
        // Targets that depend on an argument, an unknown or computed variable, a relative folder,
        // a glob, an unguarded missing program or the script itself must give false. This holds
        // even where a later exec names a real program.
        bool found;
        // An empty program means the wrapper's own canonical path, expected where there is no exec
        // or where the file does not start as a script.
        std::string program;  // empty: the script itself
    } cases[] = {
        {"no exec: the script is the program", "#!/bin/sh\n/bin/cp \"$3\" \"$0.page\"\n", true, ""},
        {"not a script", "\x7f" "ELF exec real\n", true, ""},
        {"absolute target", "#!/bin/sh\nexec " + folder + "/real \"$@\"\n", true, real},
        {"quoted variable with braces", "#!/bin/sh\nDIR='" + folder + "'\nexec \"${DIR}/real\" \"$@\"\n", true, real},
        {"redirection only, then the program", "#!/bin/sh\nexec 2>/dev/null\nexec real\n", true, real},
        {"after ; and then", "#!/bin/sh\nif true; then exec real; fi\n", true, real},
        {"comment is no exec", "#!/bin/sh\n# exec missing\nexec real\n", true, real},
        {"guarded missing program passed over", "#!/bin/sh\n[ -x /none ] && exec /none\nexec real\n", true, real},
        {"missing program", "#!/bin/sh\nexec missing \"$@\"\nexec real\n", false, ""},
        {"guarded only, missing", "#!/bin/sh\ntest -x /none && exec /none\n", false, ""},
        {"argument as program", "#!/bin/sh\nexec \"$1\"\n", false, ""},
        {"unknown variable", "#!/bin/sh\nexec \"$BROWSER\" \"$@\"\n", false, ""},
        {"command output", "#!/bin/sh\nB=$(cat /etc/browser)\nexec \"$B\"\n", false, ""},
        {"relative folder", "#!/bin/sh\nexec lib/real\n", false, ""},
        {"glob", "#!/bin/sh\nexec /usr/lib/*/real\n", false, ""},
        {"runs what it names only in a shell", "#!/bin/sh\nexec marker-maker\n", true,
         fs::canonical(folder + "/marker-maker").string()},
        {"itself", "#!/bin/sh\nexec wrapper\n", false, ""},
        {"variable doubled on every line", "#!/bin/sh\nA=/\n" + doubling + "exec \"$A\"\n", false, ""},
        {"bare name in a later folder of PATH", "#!/bin/sh\nexec elsewhere \"$@\"\n", true, elsewhere},
        {"a file that cannot be run is passed over on PATH", "#!/bin/sh\nexec twice\n", true,
         fs::canonical(folder + "/later/twice").string()},
        {"PATH the script sets", "#!/bin/sh\nPATH=\"" + folder + "/own:$PATH\"\nexec hidden\n", true, hidden},
        {"PATH the script exports", "#!/bin/sh\nexport PATH=" + folder + "/own\nexec hidden \"$@\"\n", true, hidden},
        {"PATH set for the exec alone", "#!/bin/sh\nPATH=" + folder + "/own exec hidden\n", true, hidden},
        {"assignment before the exec", "#!/bin/sh\nMOZ_APP_LAUNCHER=firefox exec real \"$@\"\n", true, real},
        {"command -v of nothing is empty", "#!/bin/sh\nF=\"$(command -v nothing)\"\n[ -x \"$F.real\" ] && exec \"$F.real\"\nexec real\n",
         true, real},
        {"relative PATH folder before the program", "#!/bin/sh\nPATH=lib:$PATH\nexec real\n", false, ""},
        {"PATH from command output", "#!/bin/sh\nPATH=$(getconf PATH)\nexec real\n", false, ""},
        {"program that cannot be run", "#!/bin/sh\nexec " + folder + "/plain \"$@\"\n", false, ""},
        {"search path too long to search line after line", crowded, false, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string wrapper = folder + "/wrapper";
        // Every case rewrites the same wrapper path, so each case sees only its own script.
        MakeProgram(wrapper, test.script);
        std::string found;
        EXPECT_EQ(FindBrowserProgram(wrapper, found), test.found);
        if (test.found) {
            // A found target that is itself a script, such as marker-maker, is returned as found
            // without being followed further or run.
            EXPECT_EQ(found, test.program.empty() ? fs::canonical(wrapper).string() : test.program);
        }
    }
    // marker-maker creates this file whenever it runs, so its absence shows that no script was
    // run.
    EXPECT_FALSE(fs::exists(folder + "/marker-maker.ran"));
    fs::remove_all(folder);
}

TEST(BrowserProgram, WhatIsNoFileIsNoProgram)
{
    std::string found;
    // A relative path and a path with nothing at it are refused.
    EXPECT_FALSE(FindBrowserProgram("relative/firefox", found));
    EXPECT_FALSE(FindBrowserProgram(Home() + "/none/firefox", found));
    const std::string path = Home() + "/firefox";
    // Each entry's make builds one kind of file at the path; the path is cleared first so the
    // previous entry's file is gone.
    for (const auto& test : testing_support::IrregularFiles(path)) {
        SCOPED_TRACE(test.name);
        fs::remove_all(path);
        ASSERT_TRUE(test.make());
        EXPECT_FALSE(FindBrowserProgram(path, found));
    }
    fs::remove_all(path);
}

}  // namespace
