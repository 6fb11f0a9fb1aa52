/*
 * Calls GTK and GDK functions, each looked up by name at run time, to do what the toolkit wrapper
 * does not offer. It lays out and realises a window before its first showing, asks whether the
 * window manager reports frame extents, reads a shown window's frame position and closes a pop-up
 * menu. Each function does nothing and returns false when a symbol is not found or the object is
 * not of the expected toolkit type.
 */
#include "shell/NativeWindow.h"

#include "shell/ToolkitSymbols.h"

namespace {

// The toolkit's rectangle, as its size allocation and its window extents take it.
struct Allocation {
    // The fields keep the toolkit rectangle's order, since its address is passed straight to the
    // toolkit functions.
    int x;
    int y;
    int width;
    int height;
};

// A top-level window of the toolkit that is not yet on the X server.
bool IsWindowNotOnServer(void* nativeWindow)
{
    using IsRealized = int (*)(void*);
    const auto isRealized = LookupToolkit<IsRealized>("gtk_widget_get_realized");
    // True only for a GtkWindow not yet realised; a failed lookup or another widget type gives
    // false.
    return isRealized && IsToolkitInstance(nativeWindow, "gtk_window_get_type") && !isRealized(nativeWindow);
}

}  // namespace

bool LayOutBeforeFirstShow(void* nativeWindow)
{
    using GetSize = void (*)(void*, int*, int*);
    using Allocate = void (*)(void*, Allocation*);
    const auto getSize = LookupToolkit<GetSize>("gtk_window_get_size");
    const auto allocate = LookupToolkit<Allocate>("gtk_widget_size_allocate");
    if (!getSize || !allocate || !IsWindowNotOnServer(nativeWindow))
        return false;
    // Before the window is shown, this is the size the toolkit will ask the window manager for.
    Allocation allocation = {0, 0, 0, 0};
    // The origin stays at 0,0; only the size comes from the window.
    getSize(nativeWindow, &allocation.width, &allocation.height);
    allocate(nativeWindow, &allocation);
    return true;
}

bool RealiseHidden(void* nativeWindow)
{
    using Realize = void (*)(void*);
    const auto realize = LookupToolkit<Realize>("gtk_widget_realize");
    if (!realize || !IsWindowNotOnServer(nativeWindow))
        return false;
    // Realising creates the window's server-side resources without mapping it, so the window stays
    // hidden.
    realize(nativeWindow);
    return true;
}

bool WindowManagerTellsFrames()
{
    using GetScreen = void* (*)();
    using InternAtom = void* (*)(const char*, int);
    using Supports = int (*)(void*, void*);
    const auto getScreen = LookupToolkit<GetScreen>("gdk_screen_get_default");
    const auto internAtom = LookupToolkit<InternAtom>("gdk_atom_intern");
    const auto supports = LookupToolkit<Supports>("gdk_x11_screen_supports_net_wm_hint");
    void* screen = getScreen ? getScreen() : nullptr;
    // Only an X11 screen can give true; the atom is interned with only_if_exists set to 0, so the
    // atom is created if it does not exist yet.
    return internAtom && supports && IsToolkitInstance(screen, "gdk_x11_screen_get_type") &&
           supports(screen, internAtom("_NET_REQUEST_FRAME_EXTENTS", 0));
}

bool FramePosition(void* nativeWindow, int& x, int& y)
{
    using IsMapped = int (*)(void*);
    using GetWindow = void* (*)(void*);
    using GetFrameExtents = void (*)(void*, Allocation*);
    const auto isMapped = LookupToolkit<IsMapped>("gtk_widget_get_mapped");
    const auto getWindow = LookupToolkit<GetWindow>("gtk_widget_get_window");
    const auto getFrameExtents = LookupToolkit<GetFrameExtents>("gdk_window_get_frame_extents");
    if (!isMapped || !getWindow || !getFrameExtents || !IsToolkitInstance(nativeWindow, "gtk_window_get_type") ||
        !isMapped(nativeWindow))
        return false;
    void* window = getWindow(nativeWindow);
    if (!window)
        return false;
    Allocation frame = {0, 0, 0, 0};
    getFrameExtents(window, &frame);
    // The extents include the window manager's decorations, so this is the outer frame's top-left
    // corner, not the client area's.
    x = frame.x;
    y = frame.y;
    return true;
}

bool ClosePopupMenu(void* nativeMenu)
{
    using Popdown = void (*)(void*);
    const auto popdown = LookupToolkit<Popdown>("gtk_menu_popdown");
    if (!popdown || !IsToolkitInstance(nativeMenu, "gtk_menu_get_type"))
        return false;
    popdown(nativeMenu);
    return true;
}
