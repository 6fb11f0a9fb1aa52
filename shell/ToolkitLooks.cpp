#include "shell/ToolkitLooks.h"

#include "shell/ToolkitSymbols.h"

namespace {

// Above the theme's own rules, as a program's own style sheet is.
constexpr unsigned kApplicationPriority = 600;

// Only the enabled slider's value changes: a disabled slider keeps the theme's faded value, which
// then agrees with its faded limits.
const char kSliderValueStyle[] = "scale:not(:disabled) value { color: inherit; }";

bool InstallSliderValueStyle()
{
    using NewProvider = void* (*)();
    using LoadData = int (*)(void*, const char*, long, void*);
    using DefaultScreen = void* (*)();
    using AddForScreen = void (*)(void*, void*, unsigned);
    using Unref = void (*)(void*);
    const auto newProvider = LookupToolkit<NewProvider>("gtk_css_provider_new");
    const auto loadData = LookupToolkit<LoadData>("gtk_css_provider_load_from_data");
    const auto defaultScreen = LookupToolkit<DefaultScreen>("gdk_screen_get_default");
    const auto addForScreen = LookupToolkit<AddForScreen>("gtk_style_context_add_provider_for_screen");
    const auto unref = LookupToolkit<Unref>("g_object_unref");
    void* screen = defaultScreen ? defaultScreen() : nullptr;
    if (!newProvider || !loadData || !addForScreen || !unref || !screen)
        return false;
    void* provider = newProvider();
    const bool loaded = loadData(provider, kSliderValueStyle, -1, nullptr) != 0;
    if (loaded)
        addForScreen(screen, provider, kApplicationPriority);
    // The screen keeps its own reference to a style it was given.
    unref(provider);
    return loaded;
}

}  // namespace

bool DrawSliderValuesAsText()
{
    static const bool installed = InstallSliderValueStyle();
    return installed;
}

bool ShowKeyboardFocus(void* nativeWindow)
{
    using SetFocusVisible = void (*)(void*, int);
    using QueueDraw = void (*)(void*);
    const auto setFocusVisible = LookupToolkit<SetFocusVisible>("gtk_window_set_focus_visible");
    const auto queueDraw = LookupToolkit<QueueDraw>("gtk_widget_queue_draw");
    if (!setFocusVisible || !queueDraw || !IsToolkitInstance(nativeWindow, "gtk_window_get_type"))
        return false;
    setFocusVisible(nativeWindow, 1);
    // The controls draw their focus anew only when they are drawn again.
    queueDraw(nativeWindow);
    return true;
}
