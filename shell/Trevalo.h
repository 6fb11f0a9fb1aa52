#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/string.h>
#include <wx/thread.h>

class CDialogDispatcher;
class CFontConfigurationLoader;
class CKeyboardFocusKeeper;
class CMainWindow;
class CReaderStatusThread;
class ITokenChooser;
class CTokenMonitor;
class wxSingleInstanceChecker;

// The name of the per-user lock that keeps the program to one interactive instance.
wxString SingleInstanceName();

// The program's first step, before any library's start-up code: from here until its window is up, a close signal (a session's end,
// Ctrl+C, a closed terminal) is held, and then closes the window as one that comes later does;
// a command-line mode has the signals back as they were.
void HoldCloseSignals();

// The application object. It decides at start-up between a command-line mode and the normal
// window, keeps the program to one instance per user, starts the certificate-registration
// program when it should run, owns the long-lived objects of a run (main window, token
// monitor, dialog dispatcher, reader notification thread) and takes them down in order.
class CTrevalo : public wxApp {
public:
    CTrevalo();
    CTrevalo(const CTrevalo&) = delete;
    CTrevalo& operator=(const CTrevalo&) = delete;
    ~CTrevalo() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    // Takes the long-lived objects down; runs once, when the main window closes.
    void Shutdown();

    CTokenMonitor* GetTokenMonitor() const { return m_tokenMonitor.get(); }
    CDialogDispatcher* GetDialogDispatcher() const { return m_dispatcher.get(); }
    CMainWindow* GetMainWindow() const { return m_mainWindow; }
    wxString GetProgramPath() const { return m_programPath; }

    // Waits until the certificate-registration program this start launched has made its events,
    // at most until the start's limit; returns at once when none was launched. The window paints
    // and a close signal is handled meanwhile, while the user's input waits for the end; false
    // when a shut-down began during the wait.
    bool AwaitCertificateRegistration();

    // Runs the command-line mode that the first argument names; true when one was recognised.
    // The mode's exit code becomes the program's; no window opens.
    bool HandleCommandLine();

private:
    void SetUpLocale();
    void StartCertificateRegistration();
    bool UnloadModule();
    void WaitForCallers(bool monitorStarted, std::chrono::steady_clock::time_point deadline);

    wxLocale m_locale;
    CMainWindow* m_mainWindow = nullptr;
    bool m_shutdownDone = false;
    std::unique_ptr<CTokenMonitor> m_tokenMonitor;
    std::unique_ptr<wxMutex> m_mutex;
    std::unique_ptr<wxCondition> m_condition;
    std::unique_ptr<CReaderStatusThread> m_readerThread;
    std::unique_ptr<CDialogDispatcher> m_dispatcher;
    std::unique_ptr<ITokenChooser> m_tokenChooser;
    std::unique_ptr<wxSingleInstanceChecker> m_instanceChecker;
    std::unique_ptr<CFontConfigurationLoader> m_fontConfiguration;
    std::unique_ptr<CKeyboardFocusKeeper> m_focusKeeper;
    wxString m_programPath;
    std::optional<int> m_modeExitCode;
    // Set while the certificate-registration program launched at start is not yet waited for.
    std::optional<std::chrono::steady_clock::time_point> m_certRegReadyBy;
    bool m_monitorAbandoned = false;
    // A call was still inside the module when the shut-down was done with it.
    bool m_moduleKept = false;
};
