#pragma once

#include <cstdint>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

// Remembers where the user left a window and how large it was, per user, under the window's
// name. A window class takes it as a second base, restores its state when it has been built and
// saves it when it closes. A place that cannot be read leaves the window at its built-in place;
// one that cannot be saved is told on standard error.
class CWindowStateRecorder {
public:
    explicit CWindowStateRecorder(const wxString& windowName);
    virtual ~CWindowStateRecorder();

    // Applies the stored size, then the stored position, when all four values exist. A window not
    // yet shown is asked for that position once more when it first appears.
    void RestoreWindowState(wxWindow* window);
    // Stores the window's position and size, unless its position lies off the primary screen
    // (a minimised window among them): then the values stored before stay.
    void SaveWindowState(wxWindow* window);

private:
    wxString ValueName(char part) const;
    // The registry's result.
    uint32_t StoreWindowState(const wxPoint& position, const wxSize& size) const;

    wxString m_windowName;
};
