#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <wx/arrstr.h>

#include "shell/CommandLineModes.h"

class CMainWindow;
class CTrevalo;
class ITokenOperationDialogs;

// A main-window command: runs on the GUI thread when the user chooses the menu item, the
// row's pop-up entry or activates a row.
using MainWindowCommand = std::function<void(CMainWindow& window)>;
// A command-line mode's task; returns the program's exit code.
using CommandLineTask = std::function<int(CTrevalo& application, const wxArrayString& arguments)>;
using TokenDialogsFactory = std::function<std::unique_ptr<ITokenOperationDialogs>()>;
// Runs once on the main window right after it is built, before any token event reaches it.
using MainWindowSetup = std::function<void(CMainWindow& window)>;

// The program's features live in libraries above the shell, which the shell cannot link.
// The program registers them here once before start-up; the main window, the command-line
// modes and the dialog dispatcher find them by command id or mode. Used on the GUI thread only.
class CFeatureRegistry {
public:
    static CFeatureRegistry& Instance();

    void AddCommand(int id, MainWindowCommand command);
    // A command whose work reads the selected token before it first asks the user anything (its
    // worker reads it, then asks for its dialog): the main window reads the token first itself,
    // behind a busy box, in a wait that a shut-down can end.
    void AddTokenReadingCommand(int id, MainWindowCommand command);
    const MainWindowCommand* FindCommand(int id) const;
    bool ReadsTokenFirst(int id) const;

    void AddCommandLineTask(CommandLineMode mode, CommandLineTask task);
    const CommandLineTask* FindCommandLineTask(CommandLineMode mode) const;

    void SetTokenOperationDialogs(TokenDialogsFactory factory);
    std::unique_ptr<ITokenOperationDialogs> CreateTokenOperationDialogs() const;

    void AddMainWindowSetup(MainWindowSetup setup);
    void SetUpMainWindow(CMainWindow& window) const;

    // Tests register different features one after another in one process.
    void Clear();

private:
    std::map<int, MainWindowCommand> m_commands;
    std::set<int> m_tokenReading;
    std::map<CommandLineMode, CommandLineTask> m_tasks;
    TokenDialogsFactory m_tokenDialogs;
    std::vector<MainWindowSetup> m_windowSetups;
};
