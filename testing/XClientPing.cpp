// kestrova-x-ping WINDOW SECONDS: ends with 0 once the program that owns the X window has handled
// every event the X server had queued for it before this call (keys pressed into it included);
// with 1 when it has not within that many seconds, or the window is gone.
// kestrova-x-ping WINDOW SECONDS close: first asks the window to close as a window manager does
// (WM_DELETE_WINDOW: its close box, Alt+F4), then the same: 0 once the program has handled that,
// or has destroyed the window (the close ended it, or the wait it stood over).
//
// The window manager's ping (_NET_WM_PING) goes into the window's queue behind those events, and
// the toolkit reads the next event from its queue only once it has dispatched the one before, so
// the answer says that the keys pressed before it have reached the program's handlers. A window
// that has gone is an X error, which would end a test process: hence a process of its own.

#include <X11/Xlib.h>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <string>

namespace {

bool g_failed = false;

int NoteError(Display*, XErrorEvent*)
{
    g_failed = true;
    return 0;
}

class DisplayConnection {
public:
    DisplayConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~DisplayConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    Display* Get() const { return m_display; }

private:
    Display* m_display;
};

bool IsAnswer(const XEvent& event, Atom protocols, Atom ping, Window window, long token)
{
    return event.type == ClientMessage && event.xclient.message_type == protocols && event.xclient.format == 32 &&
           static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == token &&
           static_cast<Window>(event.xclient.data.l[2]) == window;
}

// The window manager's close request, with no time stamp of a user's input.
void AskToClose(Display* display, Window window)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &request);
}

bool IsDestroyed(const XEvent& event, Window window)
{
    return event.type == DestroyNotify && event.xdestroywindow.window == window;
}

bool Ping(Display* display, Window window, std::chrono::seconds limit, bool goneAnswers)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // In the place of the time stamp, which the answer carries back unchanged.
    const long token = static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = token;
    request.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &request);
    XSync(display, False);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (IsAnswer(event, protocols, ping, window, token) || (goneAnswers && IsDestroyed(event, window)))
                return true;
        }
        // A window gone before the ping reached it: only its destruction, read above, answers.
        if (g_failed)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&connection, 1, static_cast<int>(left.count())) < 0)
            return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool close = argc == 4 && std::string(argv[3]) == "close";
    if (argc != 3 && !close)
        return 2;
    const DisplayConnection display;
    if (!display.Get())
        return 2;
    XSetErrorHandler(NoteError);
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const Window root = DefaultRootWindow(display.Get());
    // The focus of a window that has gone falls back to the root, which no program answers for.
    if (window == root || window <= PointerRoot)
        return 1;
    // The answer goes to the root window, where a window manager would wait for it; so does the
    // notice of a top-level window's destruction, looked for from before the close is asked.
    XSelectInput(display.Get(), root, SubstructureNotifyMask);
    if (close)
        AskToClose(display.Get(), window);
    return Ping(display.Get(), window, std::chrono::seconds(std::atoi(argv[2])), close) ? 0 : 1;
}
