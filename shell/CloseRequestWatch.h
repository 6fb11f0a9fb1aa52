#pragma once

#include <functional>

// Hears the window manager ask a top-level window to close (its close box, Alt+F4, a session's
// end: WM_DELETE_WINDOW) before the toolkit decides whether to pass the request on. The toolkit
// drops it without a word while the window takes no input: while it is disabled, or while a modal
// dialog holds the input. Only on an X display; elsewhere it hears nothing.
class CCloseRequestWatch {
public:
    // The window must be on the X server (shown). The function runs on the GUI thread, in the
    // middle of the toolkit's reading of its events: it must only note the request.
    CCloseRequestWatch(void* nativeWindow, std::function<void()> onRequest);
    ~CCloseRequestWatch();
    CCloseRequestWatch(const CCloseRequestWatch&) = delete;
    CCloseRequestWatch& operator=(const CCloseRequestWatch&) = delete;

    // Whether the watch hears the window's requests (an X display, a window on it).
    bool Watching() const { return m_display != nullptr; }

    // For the X library's filter: the request's test and call.
    bool Hear(const void* event) const;

private:
    std::function<void()> m_onRequest;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_protocols = 0;
    unsigned long m_delete = 0;
};
