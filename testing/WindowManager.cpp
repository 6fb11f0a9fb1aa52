#include "testing/WindowManager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "testing/GuiTest.h"
#include "testing/TimeLimits.h"

// Last: its macros (None, Bool, Status) would take the names of the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace testing_support {

namespace {

bool g_redirectRefused = false;

int NoteRefusal(Display*, XErrorEvent* error)
{
    g_redirectRefused = g_redirectRefused || error->error_code == BadAccess;
    return 0;
}

// Whether a window manager runs on the display: only one client may redirect what the root's
// children ask for, and that client is the window manager. Asked only of one that was told to end:
// the question takes the display over for a moment, and a manager starting then would give up.
bool WindowManagerRuns()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    g_redirectRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return g_redirectRefused;
}

// Whether a manager runs and answers the question the toolkit asks before it shows a window, the
// size of the frame the window would get. It takes over the display a while before it handles what
// the windows ask, and a question asked in between goes unanswered: the toolkit would then take it
// that no manager ever answers, for the rest of its process. Asking takes nothing from a manager
// that is still starting, as taking over the display to see whether it is taken would.
bool AnswersFrameQuestions(std::chrono::steady_clock::time_point deadline)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XEvent question{};
    question.xclient.type = ClientMessage;
    question.xclient.window = window;
    question.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    question.xclient.format = 32;
    const Atom answer = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    bool answered = false;
    auto askAgain = std::chrono::steady_clock::now();
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= askAgain) {
            XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &question);
            askAgain += std::chrono::milliseconds(100);
        }
        if (!XPending(display)) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        answered = event.type == PropertyNotify && event.xproperty.atom == answer;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return answered;
}

// The kinds of window whose frames the toolkit remembers apart: with a title bar, with a border
// only, bare; ordinary and tool windows.
constexpr long kFrameKinds[] = {wxCAPTION, 0, wxBORDER_NONE, wxCAPTION | wxFRAME_TOOL_WINDOW, wxFRAME_TOOL_WINDOW,
                                wxBORDER_NONE | wxFRAME_TOOL_WINDOW};

// A window of a kind, never shown, starts out with the frame remembered for its kind.
std::vector<wxTopLevelWindow::DecorSize> RememberedFrames()
{
    std::vector<wxTopLevelWindow::DecorSize> frames;
    for (const long kind : kFrameKinds)
        frames.push_back(wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, kind).m_decorSize);
    return frames;
}

void Remember(const std::vector<wxTopLevelWindow::DecorSize>& frames)
{
    for (size_t kind = 0; kind < frames.size(); ++kind)
        wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, kFrameKinds[kind])
            .GTKUpdateDecorSize(frames[kind]);
}

}  // namespace

bool Active(wxTopLevelWindow& window)
{
    if (RunEventLoopUntil([&] { return window.IsActive(); }, std::chrono::milliseconds(2000)))
        return true;
    window.Raise();
    return RunEventLoopUntil([&] { return window.IsActive(); });
}

WindowManager::WindowManager() : m_framesBefore(RememberedFrames())
{
    // What the manager says of itself is kept, to be told when it does not come up.
    const int said = memfd_create("openbox-output", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (said >= 0)
        posix_spawn_file_actions_adddup2(&actions, said, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_process, "openbox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_process = -1;
        std::fprintf(stderr, "openbox could not be started\n");
    } else {
        m_ok = AnswersFrameQuestions(std::chrono::steady_clock::now() + HangLimit(std::chrono::milliseconds(20000)));
        if (!m_ok)
            TellWhyItDidNotComeUp(said);
    }
    if (said >= 0)
        close(said);
}

void WindowManager::TellWhyItDidNotComeUp(int said)
{
    int status = 0;
    if (waitpid(m_process, &status, WNOHANG) == m_process) {
        m_process = -1;
        std::fprintf(stderr, "openbox ended (wait status %d) before it answered\n", status);
    } else {
        std::fprintf(stderr, "openbox runs but did not answer in time\n");
    }
    char output[4096];
    const ssize_t length = said >= 0 ? pread(said, output, sizeof output, 0) : -1;
    if (length > 0)
        std::fprintf(stderr, "openbox said: %.*s\n", static_cast<int>(length), output);
}

WindowManager::~WindowManager()
{
    if (m_process <= 0)
        return;
    kill(m_process, SIGTERM);
    int status = 0;
    waitpid(m_process, &status, 0);
    // The server lets go of an ended client in its own time; until it has, the frames it reported
    // last may still be on their way to the toolkit, and would be remembered after these.
    const auto deadline = std::chrono::steady_clock::now() + HangLimit(std::chrono::milliseconds(20000));
    while (WindowManagerRuns() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XSync(wxGetX11Display(), False);
    ProcessPendingEvents();
    Remember(m_framesBefore);
}

}  // namespace testing_support
