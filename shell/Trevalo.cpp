#include "shell/Trevalo.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "core/CertificateRegistration.h"
#include "core/CryptokiLibrary.h"
#include "core/JavaCardLibrary.h"
#include "core/ModuleDoor.h"
#include "core/Settings.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/CommandLineModes.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogTokenChooser.h"
#include "shell/EventLoopWait.h"
#include "shell/FeatureRegistry.h"
#include "shell/FontConfigurationLoader.h"
#include "shell/KeyboardFocusKeeper.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"
#include "shell/ReaderStatusThread.h"
#include "shell/ShutdownSignal.h"
#include "shell/TokenOperationDialogs.h"

namespace {

constexpr int kMainWindowWidth = 500;
constexpr int kMainWindowHeight = 265;
// The longest the start waits for the certificate-registration program to create its events.
constexpr unsigned long kCertRegStartMilliseconds = 2000;
// How long it blocks at a time before it lets the window paint and a close signal in.
constexpr unsigned long kCertRegLookMilliseconds = 20;
// How long the end waits, all told, for the calls inside the token module to leave, for its
// finalisation and for the token monitor's end. A call still inside by then (a card, a store or a
// PIN pad that another program holds) keeps the module loaded, and the program ends without its
// libraries' clean-up, which would pull the module from under that call.
constexpr std::chrono::milliseconds kModuleEndWait(1000);
// The threads of calls whose waits were cut short wake no one as they end: the end looks again
// this often.
constexpr long kCallThreadLook = 10;

// A session that ends, a kill from the command line, Ctrl+C in the terminal the program was
// started from, or that terminal closed: each closes the window as the user would, so that a
// token operation under way finishes first.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A close signal that came while the program was still starting: it is delivered again once the
// window can take it. Written by a plain signal handler before the toolkit runs.
volatile std::sig_atomic_t g_heldSignal = 0;
// The start is done: a close signal closes the window.
bool g_windowTakesSignals = false;
// What the signals did before they were held, for a command-line mode to have back.
struct sigaction g_actionsBeforeHold[std::size(kCloseSignals)];
bool g_holding = false;

void HoldSignal(int signal)
{
    g_heldSignal = signal;
}

void CloseOnSignal(int signal)
{
    if (!g_windowTakesSignals) {
        g_heldSignal = signal;
        return;
    }
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Close(true);
    // The window's deletion waits for the next idle time, which no user input brings here.
    wxWakeUpIdle();
}

// A command-line mode is ended by a close signal as any command-line tool is.
void GiveSignalsBack()
{
    if (!g_holding)
        return;
    g_holding = false;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i)
        sigaction(kCloseSignals[i], &g_actionsBeforeHold[i], nullptr);
    if (g_heldSignal)
        std::raise(g_heldSignal);
}

// Without its token module the program can do nothing: it ends once the user has read why. A
// close signal ends the box as it ends every other, and the program then as after the window.
int ShowLoadFailure(const wxString& text)
{
    CMessageDialog box(wxTheApp->GetTopWindow(), _("Fatal error"), text, wxOK | wxICON_ERROR);
    box.ShowModal();
    return CShutdownSignal::Raised() ? 0 : 1;
}

}  // namespace

wxString SingleInstanceName()
{
    return wxString::Format("{7A0732C4-1B9E-4EF4-8743-1FECE05BE297} - %s", wxGetUserId());
}

void HoldCloseSignals()
{
    struct sigaction hold {};
    hold.sa_handler = HoldSignal;
    sigemptyset(&hold.sa_mask);
    for (size_t i = 0; i < std::size(kCloseSignals); ++i)
        sigaction(kCloseSignals[i], &hold, &g_actionsBeforeHold[i]);
    g_holding = true;
}

CTrevalo::CTrevalo()
{
    // A signal held since the program's first moment waits for this object's window.
    if (!g_holding)
        g_heldSignal = 0;
    g_windowTakesSignals = false;
}

CTrevalo::~CTrevalo() = default;

bool CTrevalo::OnInit()
{
    m_fontConfiguration = std::make_unique<CFontConfigurationLoader>();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    m_shutdownDone = false;
    platform::LimitRegistryLockWaits(platform::kGuiRegistryLockWait);
    // A save that meets a file-size limit fails, is told and cleans up after itself, instead of
    // ending the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // The running file itself: a name found through PATH would resolve against the current
    // directory, which may hold another file or none.
    m_programPath = wxString::FromUTF8(platform::ProgramPath());
    SetUpLocale();
    // For every window of the run, a command-line mode's too.
    m_focusKeeper = std::make_unique<CKeyboardFocusKeeper>();

    // A mode has done its task: the run that follows only hands its exit code on (a failed
    // start would end every mode with the toolkit's failure code).
    SetLoadFailureBox(ShowLoadFailure);
    if (HandleCommandLine())
        return true;
    for (int signal : kCloseSignals)
        SetSignalHandler(signal, CloseOnSignal);

    m_instanceChecker = std::make_unique<wxSingleInstanceChecker>();
    if (!m_instanceChecker->Create(SingleInstanceName(), platform::RuntimeRoot()) ||
        m_instanceChecker->IsAnotherRunning())
        return false;

    StartCertificateRegistration();
    CJavaCardLibrary::Instance();

    m_mainWindow = new CMainWindow(this, _("Varnholt"), kMainWindowWidth, kMainWindowHeight);
    SetTopWindow(m_mainWindow);
    CFeatureRegistry::Instance().SetUpMainWindow(*m_mainWindow);

    m_mutex = std::make_unique<wxMutex>();
    m_condition = std::make_unique<wxCondition>(*m_mutex);
    m_mutex->Lock();

    m_tokenMonitor = std::make_unique<CTokenMonitor>(m_mainWindow, m_mutex.get(), m_condition.get());
    m_dispatcher = std::make_unique<CDialogDispatcher>(m_mainWindow);
    if (std::unique_ptr<ITokenOperationDialogs> dialogs = CFeatureRegistry::Instance().CreateTokenOperationDialogs())
        m_dispatcher->SetTokenOperationDialogs(std::move(dialogs));
    m_tokenChooser = std::make_unique<CDialogTokenChooser>();
    m_tokenMonitor->SetTokenChooser(m_tokenChooser.get());
    m_mainWindow->Show();
    m_mainWindow->WatchCloseRequests();

    m_readerThread = std::make_unique<CReaderStatusThread>(m_mainWindow);
    m_readerThread->Run();
    CThreadEvent::Post(m_mainWindow, ID_EVT_APP_STARTED);
    // A signal held during the start closes the window once the event loop runs.
    g_windowTakesSignals = true;
    if (g_heldSignal)
        std::raise(g_heldSignal);
    return true;
}

void CTrevalo::SetUpLocale()
{
    {
        // A system without the user's language still runs, in English.
        wxLogNull quiet;
        m_locale.Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
    }
    const wxString path = GetSettings().ReadSettingString("kestrova.locales.path", wxString());
    if (!path.empty())
        wxLocale::AddCatalogLookupPathPrefix(path);
    m_locale.AddCatalog("quorlint");
    m_locale.AddCatalog("vosquel");
}

bool CTrevalo::HandleCommandLine()
{
    wxArrayString arguments;
    for (int i = 0; i < argc; ++i)
        arguments.Add(argv[i]);
    const CommandLineMode mode = FindCommandLineMode(arguments);
    if (mode == CommandLineMode::None)
        return false;
    GiveSignalsBack();
    m_modeExitCode = RunCommandLineMode(*this, mode, arguments);
    return true;
}

// The program is wanted when its Run entry is set; it runs while its terminate event exists.
// It sets itself up while the window is built: its events are waited for only where the token
// module is loaded.
void CTrevalo::StartCertificateRegistration()
{
    if (GetSettings().ReadSettingString("kestrova.certreg.activated", wxString()).empty() ||
        IsCertificateRegistrationRunning())
        return;
    if (RunCertificateRegistration())
        m_certRegReadyBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCertRegStartMilliseconds);
}

bool CTrevalo::AwaitCertificateRegistration()
{
    if (!m_certRegReadyBy)
        return true;
    const auto readyBy = *m_certRegReadyBy;
    m_certRegReadyBy.reset();
    while (!WaitForCertificateRegistration(kCertRegLookMilliseconds)) {
        // Keys and clicks stay queued for the commands, which need the module this wait comes before.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        if (CShutdownSignal::Raised())
            return false;
        if (std::chrono::steady_clock::now() >= readyBy)
            break;
    }
    return true;
}

// Waits until the monitor, when it ran, has ended and the threads of calls whose waits were cut
// short are done, at most until the deadline. The monitor signals its end on the condition, whose
// mutex this thread holds but while it waits; those threads wake no one as they end, and are
// looked at again every few milliseconds.
void CTrevalo::WaitForCallers(bool monitorStarted, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const bool threadsDone = !ModuleCallsStillRunning();
        if (threadsDone && (!monitorStarted || m_tokenMonitor->HasEnded()))
            return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return;
        m_condition->WaitTimeout(static_cast<unsigned long>(threadsDone ? left : std::min(left, kCallThreadLook)));
    }
}

// Unloads the module once no call is inside it and no thread of a call whose wait was cut short is
// still at work: such a thread may yet ask the library object for the module, or the monitor to
// read a token. Whether it has gone.
bool CTrevalo::UnloadModule()
{
    if (ModuleCallsStillRunning() || !UnloadCryptokiModule())
        return false;
    DestroyCryptokiLibrary();
    return true;
}

// The threads that call the module are asked to stop, and the door into it closes: the calls
// inside, and the threads of calls whose waits were cut short, have one wait to end, after which
// the module is finalised (which ends the monitor's slot-event wait) and unloaded. Those threads
// still use the monitor and tell the window of what they read: the window goes only after them.
// What is still inside the module by then stays there, and says so.
void CTrevalo::Shutdown()
{
    if (m_shutdownDone)
        return;
    m_shutdownDone = true;
    const auto deadline = std::chrono::steady_clock::now() + kModuleEndWait;

    const bool monitorStarted = m_tokenMonitor && (m_tokenMonitor->IsAlive() || m_tokenMonitor->HasEnded());
    if (m_tokenMonitor)
        m_tokenMonitor->RequestStop();
    if (m_readerThread) {
        m_readerThread->Stop();
        m_readerThread->Wait();
        m_readerThread.reset();
    }

    const bool finalised = StopCryptokiLibrary(deadline);
    WaitForCallers(monitorStarted, deadline);
    if (finalised && (!monitorStarted || m_tokenMonitor->HasEnded())) {
        if (monitorStarted)
            m_tokenMonitor->Wait();
        m_moduleKept = !UnloadModule();
    } else {
        m_moduleKept = true;
    }
    if (const std::string inside = CModuleDoor::CallsInside(); !inside.empty())
        wxLogWarning("%s", CModuleDoor::BusyInside()
                               ? wxString::Format("A token module call is still running (%s); the module stays "
                                                  "loaded until the program ends.",
                                                  inside)
                               : wxString("The token module did not end its slot-event wait; it stays loaded until "
                                          "the program ends."));
    if (monitorStarted && !m_tokenMonitor->HasEnded()) {
        // The monitor is inside the module. Killing the thread would unwind it through the
        // module's code: it stays as it is until the process ends, its mutex locked and alive,
        // so that a late end blocks instead of using freed memory.
        (void)m_tokenMonitor.release();
        (void)m_mutex.release();
        (void)m_condition.release();
        m_monitorAbandoned = true;
    }
    // No worker is left to ask for a dialog. The busy box goes now: a hidden box that refuses
    // to close would keep the program running after its window has gone.
    m_dispatcher.reset();
}

int CTrevalo::OnRun()
{
    return m_modeExitCode ? *m_modeExitCode : wxApp::OnRun();
}

int CTrevalo::OnExit()
{
    // The calls that kept the module loaded at shut-down may have left since.
    if (m_moduleKept && !m_monitorAbandoned)
        m_moduleKept = !(StopCryptokiLibrary(std::chrono::steady_clock::now()) && UnloadModule());
    const bool callRunning = m_moduleKept || ModuleCallsStillRunning();
    // A token read whose wait the shut-down cut short may still be inside the monitor.
    if (ModuleCallsStillRunning())
        (void)m_tokenMonitor.release();
    m_tokenMonitor.reset();
    m_instanceChecker.reset();
    if (m_mutex) {
        m_mutex->Unlock();
    }
    // A thread is still inside the module, or on its way out of a call whose wait the shut-down
    // cut short, which may not return for as long as another program holds the token. The
    // libraries' destructors that exit() runs would free the module's state under it, and the
    // toolkit's clean-up would wait for the monitor for ever: the process ends here, everything
    // of its own (window place, settings, instance lock) saved and released.
    if (callRunning || m_monitorAbandoned) {
        wxLog::FlushActive();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
