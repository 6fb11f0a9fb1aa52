/*
 * Holds the features the program registers before start-up: commands by id, command-line tasks by
 * mode, one dialogs factory and the main-window setups. Lookups return null when nothing was
 * registered.
 */
#include "shell/FeatureRegistry.h"

#include "shell/TokenOperationDialogs.h"

CFeatureRegistry& CFeatureRegistry::Instance()
{
    // Created on the first call, and shared by every later caller.
    static CFeatureRegistry registry;
    return registry;
}

void CFeatureRegistry::AddCommand(int id, MainWindowCommand command)
{
    // Registering an id again replaces its earlier command.
    m_commands[id] = std::move(command);
}

void CFeatureRegistry::AddTokenReadingCommand(int id, MainWindowCommand command)
{
    AddCommand(id, std::move(command));
    // Also stored as an ordinary command, so FindCommand finds it; a repeated id stays a single
    // entry in the set.
    m_tokenReading.insert(id);
}

const MainWindowCommand* CFeatureRegistry::FindCommand(int id) const
{
    const auto found = m_commands.find(id);
    return found == m_commands.end() ? nullptr : &found->second;
}

bool CFeatureRegistry::ReadsTokenFirst(int id) const
{
    return m_tokenReading.count(id) != 0;
}

void CFeatureRegistry::AddCommandLineTask(CommandLineMode mode, CommandLineTask task)
{
    // Registering a mode again replaces its earlier task.
    m_tasks[mode] = std::move(task);
}

const CommandLineTask* CFeatureRegistry::FindCommandLineTask(CommandLineMode mode) const
{
    const auto found = m_tasks.find(mode);
    return found == m_tasks.end() ? nullptr : &found->second;
}

void CFeatureRegistry::SetTokenOperationDialogs(TokenDialogsFactory factory)
{
    m_tokenDialogs = std::move(factory);
}

std::unique_ptr<ITokenOperationDialogs> CFeatureRegistry::CreateTokenOperationDialogs() const
{
    // Null while no factory has been set, or after Clear.
    return m_tokenDialogs ? m_tokenDialogs() : nullptr;
}

void CFeatureRegistry::AddMainWindowSetup(MainWindowSetup setup)
{
    m_windowSetups.push_back(std::move(setup));
}

void CFeatureRegistry::SetUpMainWindow(CMainWindow& window) const
{
    // Setups run in the order they were added.
    for (const MainWindowSetup& setup : m_windowSetups)
        setup(window);
}

void CFeatureRegistry::Clear()
{
    m_windowSetups.clear();
    m_commands.clear();
    m_tokenReading.clear();
    m_tasks.clear();
    m_tokenDialogs = nullptr;
}
