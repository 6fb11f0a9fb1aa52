#include "shell/ShownInPlace.h"

#include <vector>

#include <wx/dialog.h>

#include "shell/NativeWindow.h"
#include "shell/ToolkitSymbols.h"

// Last: its macros (None, Bool, Status) would take the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The toolkit's answers to its event filters: go on with the event, or drop it.
constexpr int kFilterContinue = 0;
constexpr int kFilterRemove = 2;
// The Motif hints' flag that says the window asks for its decorations itself.
constexpr long kMotifDecorationsGiven = 1L << 1;

using EventFilter = int (*)(void* xEvent, void* event, void* data);

int FilterLetGoFrames(void* xEvent, void*, void* shownInPlace)
{
    return static_cast<const CShownInPlace*>(shownInPlace)->IsLetGoFrame(xEvent) ? kFilterRemove : kFilterContinue;
}

// The property's 32-bit values (as longs); empty when the window has none of that type.
std::vector<long> LongsOf(Display* display, Window window, Atom property, Atom type, long count)
{
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    const auto getProperty = LookupToolkit<GetProperty>("XGetWindowProperty");
    const auto free = LookupToolkit<Free>("XFree");
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (!getProperty || !free ||
        getProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &left, &data) !=
            Success)
        return {};
    std::vector<long> values;
    if (data && format == 32)
        values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + items);
    if (data)
        free(data);
    return values;
}

}  // namespace

CShownInPlace::CShownInPlace()
{
    Register();
    using GetDisplay = void* (*)();
    using GetXDisplay = void* (*)(void*);
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using AddFilter = void (*)(void*, EventFilter, void*);
    const auto getDisplay = LookupToolkit<GetDisplay>("gdk_display_get_default");
    const auto getXDisplay = LookupToolkit<GetXDisplay>("gdk_x11_display_get_xdisplay");
    const auto internAtom = LookupToolkit<InternAtom>("XInternAtom");
    const auto addFilter = LookupToolkit<AddFilter>("gdk_window_add_filter");
    void* display = getDisplay ? getDisplay() : nullptr;
    if (!getXDisplay || !internAtom || !addFilter || !IsToolkitInstance(display, "gdk_x11_display_get_type"))
        return;
    auto* xDisplay = static_cast<Display*>(getXDisplay(display));
    m_extents = internAtom(xDisplay, "_NET_FRAME_EXTENTS", False);
    m_motifHints = internAtom(xDisplay, "_MOTIF_WM_HINTS", False);
    // Without a window: the filter sees the events of every window, before the toolkit does.
    addFilter(nullptr, FilterLetGoFrames, this);
    m_toolkitDisplay = display;
    m_display = xDisplay;
}

CShownInPlace::~CShownInPlace()
{
    using RemoveFilter = void (*)(void*, EventFilter, void*);
    const auto removeFilter = LookupToolkit<RemoveFilter>("gdk_window_remove_filter");
    if (m_display && removeFilter)
        removeFilter(nullptr, FilterLetGoFrames, this);
    Unregister();
}

// A window that asks for a frame has none only once the window manager has let go of it: the
// frame of a window it is about to show, which the toolkit asks for, has its sizes.
bool CShownInPlace::IsLetGoFrame(const void* event) const
{
    const auto& change = static_cast<const XEvent*>(event)->xproperty;
    if (change.type != PropertyNotify || change.atom != m_extents || change.state != PropertyNewValue)
        return false;
    // The window may be gone by now (a box destroyed once hidden): the X server's error is no
    // error of the program's.
    using Trap = void (*)(void*);
    const auto push = LookupToolkit<Trap>("gdk_x11_display_error_trap_push");
    const auto pop = LookupToolkit<Trap>("gdk_x11_display_error_trap_pop_ignored");
    if (!push || !pop)
        return false;
    push(m_toolkitDisplay);
    const std::vector<long> frame = LongsOf(change.display, change.window, m_extents, XA_CARDINAL, 4);
    const std::vector<long> hints = LongsOf(change.display, change.window, m_motifHints, m_motifHints, 5);
    pop(m_toolkitDisplay);
    const bool framed = hints.size() < 3 || !(hints[0] & kMotifDecorationsGiven) || hints[2] != 0;
    return frame == std::vector<long>(4, 0) && framed;
}

int CShownInPlace::Enter(wxDialog* dialog)
{
    if (dialog->GetSizer())
        RealiseHidden(dialog->GetHandle());
    return wxID_NONE;
}
