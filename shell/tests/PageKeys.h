#pragma once

class wxWindow;

namespace shell_test {

// Delivers a key press and release to the top-level window that holds the given window,
// straight to that window rather than to whatever has the display's focus: tests run in
// parallel on one display and must not type into each other's windows.
// keyval is a GDK key value (0xff0d Return, 0xff1b Escape).
bool PressKey(wxWindow& window, unsigned keyval);

constexpr unsigned kKeyReturn = 0xff0d;
constexpr unsigned kKeyEscape = 0xff1b;

}  // namespace shell_test
