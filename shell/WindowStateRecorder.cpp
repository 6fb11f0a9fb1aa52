#include "shell/WindowStateRecorder.h"

#include <wx/display.h>
#include <wx/intl.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>

#include "core/RegistryChanges.h"
#include "core/RegistryKey.h"
#include "core/SavedFile.h"
#include "shell/NativeWindow.h"

namespace {

const wxString kWindowsKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Windows";

// Under a window manager that reports its frame sizes, the toolkit makes the first top-level
// window on the server before showing it, at the screen's corner, and the place asked for before
// never reaches the server. Asked again for that same place, the toolkit does nothing, since it
// believes the window is there already: so at the first show it is asked for another place first.
void MoveAgainWhenFirstShown(wxWindow* window, const wxPoint& position)
{
    auto pending = std::make_shared<bool>(true);
    window->Bind(wxEVT_SHOW, [window, position, pending](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown() || !*pending)
            return;
        *pending = false;
        window->Move(position.x + 1, position.y);
        window->Move(position);
    });
}

}  // namespace

CWindowStateRecorder::CWindowStateRecorder(const wxString& windowName) : m_windowName(windowName) {}

CWindowStateRecorder::~CWindowStateRecorder() = default;

void CWindowStateRecorder::RestoreWindowState(wxWindow* window)
{
    const Regwrapper::CRegistryKeyHandle key =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_CURRENT_USER, kWindowsKey, KEY_ALL_ACCESS);
    if (!key)
        return;
    uint32_t values[4] = {0, 0, 0, 0};
    const char parts[4] = {'x', 'y', 'w', 'h'};
    for (int i = 0; i < 4; ++i) {
        if (!key->ReadDword(ValueName(parts[i]), values[i]))
            return;
    }
    const wxPoint position(static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]));
    window->SetSize(wxSize(static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])));
    window->Move(position);
    if (!window->IsShown())
        MoveAgainWhenFirstShown(window, position);
}

void CWindowStateRecorder::SaveWindowState(wxWindow* window)
{
    const wxSize screen = wxDisplay(0u).GetGeometry().GetSize();
    // The place a restore moves the window to is its frame's: taken from the server, it is that
    // place whatever the toolkit believes the frame to be.
    wxPoint position = window->GetPosition();
    FramePosition(window->GetHandle(), position.x, position.y);
    const wxSize size = window->GetSize();
    if (position.x > screen.GetWidth() || position.y > screen.GetHeight() || position.x < 0 || position.y < 0)
        return;
    if (const uint32_t result = StoreWindowState(position, size))
        ReportUnattendedSaveFailure(wxString::Format(_("the position and size of the window \"%s\""), m_windowName),
                                    RegistryFailureText(result));
}

uint32_t CWindowStateRecorder::StoreWindowState(const wxPoint& position, const wxSize& size) const
{
    // One write: a place from one save and a size from another would make a window no one chose.
    CRegistryChanges changes(HKEY_CURRENT_USER);
    changes.CreateKey(kWindowsKey);
    const int32_t values[4] = {position.x, position.y, size.GetWidth(), size.GetHeight()};
    const char parts[4] = {'x', 'y', 'w', 'h'};
    for (int i = 0; i < 4; ++i)
        changes.SetDword(kWindowsKey, ValueName(parts[i]), static_cast<uint32_t>(values[i]));
    return changes.Apply();
}

wxString CWindowStateRecorder::ValueName(char part) const
{
    return wxString::Format("wininfo/%s/%c", m_windowName, part);
}
