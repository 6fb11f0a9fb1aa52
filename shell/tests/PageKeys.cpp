#include "PageKeys.h"

#include <cstdlib>
#include <dlfcn.h>

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace shell_test {

namespace {

// The toolkit's own libraries are already loaded by the process; their test entry points
// are looked up there, so the tests need no toolkit development headers.
using GetWindowFn = void* (*)(void* widget);
using SimulateKeyFn = int (*)(void* gdkWindow, int x, int y, unsigned keyval, unsigned modifiers, int type);
constexpr int kGdkKeyPress = 8;
constexpr int kGdkKeyRelease = 9;

// Keys sent to one window arrive as core X events, which the toolkit reads only in its
// core input mode; it has to be chosen before the toolkit starts.
const bool coreInputEvents = setenv("GDK_CORE_DEVICE_EVENTS", "1", 0) == 0;

template <typename Fn>
Fn Lookup(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool PressKey(wxWindow& window, unsigned keyval)
{
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto simulateKey = Lookup<SimulateKeyFn>("gdk_test_simulate_key");
    wxWindow* top = wxGetTopLevelParent(&window);
    if (!coreInputEvents || !getWindow || !simulateKey || !top)
        return false;
    void* gdkWindow = getWindow(top->GetHandle());
    if (!gdkWindow)
        return false;
    // (-1, -1) leaves the pointer where it is.
    const bool sent = simulateKey(gdkWindow, -1, -1, keyval, 0, kGdkKeyPress) &&
                      simulateKey(gdkWindow, -1, -1, keyval, 0, kGdkKeyRelease);
    for (int i = 0; i < 10; ++i)
        wxYield();
    return sent;
}

}  // namespace shell_test
