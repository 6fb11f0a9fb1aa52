#include "shell/CloseRequestWatch.h"

#include <utility>

#include <X11/Xlib.h>

#include "shell/ToolkitSymbols.h"

namespace {

using XFilter = Bool (*)(Display*, Window, XEvent*, XPointer);

// Called by the X library for each client message to the window, before the toolkit translates
// it; false lets the toolkit have it as ever.
Bool FilterClientMessage(Display*, Window, XEvent* event, XPointer watch)
{
    reinterpret_cast<const CCloseRequestWatch*>(watch)->Hear(event);
    return False;
}

}  // namespace

// The X library's own event filters (those of its input methods) see every event the toolkit
// reads before the toolkit does: the toolkit's grab of a modal dialog and its check of the
// window's state come later.
CCloseRequestWatch::CCloseRequestWatch(void* nativeWindow, std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest))
{
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    using GetXDisplay = void* (*)(void*);
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using Register = void (*)(Display*, Window, int, int, XFilter, XPointer);
    const auto getWindow = LookupToolkit<GetWindow>("gtk_widget_get_window");
    const auto getDisplay = LookupToolkit<GetWindow>("gdk_window_get_display");
    const auto getXid = LookupToolkit<GetXid>("gdk_x11_window_get_xid");
    const auto getXDisplay = LookupToolkit<GetXDisplay>("gdk_x11_display_get_xdisplay");
    const auto internAtom = LookupToolkit<InternAtom>("XInternAtom");
    const auto registerFilter = LookupToolkit<Register>("_XRegisterFilterByType");
    if (!getWindow || !getDisplay || !getXid || !getXDisplay || !internAtom || !registerFilter ||
        !IsToolkitInstance(nativeWindow, "gtk_window_get_type"))
        return;
    void* window = getWindow(nativeWindow);
    if (!IsToolkitInstance(window, "gdk_x11_window_get_type"))
        return;
    auto* display = static_cast<Display*>(getXDisplay(getDisplay(window)));
    m_window = getXid(window);
    m_protocols = internAtom(display, "WM_PROTOCOLS", False);
    m_delete = internAtom(display, "WM_DELETE_WINDOW", False);
    registerFilter(display, m_window, ClientMessage, ClientMessage, FilterClientMessage,
                   reinterpret_cast<XPointer>(this));
    m_display = display;
}

CCloseRequestWatch::~CCloseRequestWatch()
{
    using Unregister = void (*)(Display*, Window, XFilter, XPointer);
    const auto unregisterFilter = LookupToolkit<Unregister>("_XUnregisterFilter");
    if (m_display && unregisterFilter)
        unregisterFilter(static_cast<Display*>(m_display), m_window, FilterClientMessage,
                         reinterpret_cast<XPointer>(this));
}

bool CCloseRequestWatch::Hear(const void* event) const
{
    const auto& message = static_cast<const XEvent*>(event)->xclient;
    if (message.type != ClientMessage || message.window != m_window || message.message_type != m_protocols ||
        message.format != 32 || static_cast<unsigned long>(message.data.l[0]) != m_delete)
        return false;
    m_onRequest();
    return true;
}
