#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <p11-kit/pkcs11.h>

#include <wx/string.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "shell/EventLoopWait.h"
#include "shell/HeldCloseRequests.h"

class CBusyDialog;

// A busy box with the busy cursor over a dialog while it waits for a worker or a module call,
// taken down on every path. Over a call that may be given up it offers Cancel, which gives up the
// innermost such wait (GiveUpInnermostWait); over any other it says that the call cannot be
// stopped. Every other window takes no input meanwhile (the main window too,
// while a dialog is still being made and not modal yet) and the window that had the keyboard focus
// gets it back afterwards.
class CBusyBox {
public:
    CBusyBox(wxWindow* owner, const wxString& text, ModuleCallKind kind);
    ~CBusyBox();
    CBusyBox(const CBusyBox&) = delete;
    CBusyBox& operator=(const CBusyBox&) = delete;

    // Replaces the text, painted before the wait goes on.
    void SetMessage(const wxString& text);

    // Whether that window is this box.
    bool Is(const wxObject* window) const;

    // Whether the user gave up the wait through this box (its Cancel, Escape, its close box).
    bool GivenUp() const { return m_givenUp; }

private:
    CBusyDialog* m_box;
    bool m_givenUp = false;
    // Weak: an event during the wait may destroy it.
    wxWeakRef<wxWindow> m_focus;
    // Optional so that the windows are given back before the box goes.
    std::optional<wxWindowDisabler> m_otherWindows;
    // Acted on once the windows are given back.
    std::optional<CHeldCloseRequests> m_closeRequests;
};

// Makes a module call off the GUI thread (CallModuleOffGuiThread) under a busy box with that text
// over owner, the window answering meanwhile: for a call that may wait on something outside the
// program (a store another process holds, a card in another program's transaction). Whatever the
// call uses is its own (copied or shared), as a cut-short wait leaves it to finish alone; nothing
// then.
std::optional<CK_RV> CallModuleBehindBusyBox(wxWindow* owner, const wxString& text, ModuleCallKind kind,
                                             std::function<CK_RV()> call, std::function<void(CK_RV)> undo = {});

// As CallModuleBehindBusyBox, for a call that gives a value (CallOffGuiThread): nothing when the
// wait was cut short.
template <class T>
std::optional<T> CallBehindBusyBox(wxWindow* owner, const wxString& text, ModuleCallKind kind, std::function<T()> call)
{
    const CBusyBox busy(owner, text, kind);
    return CallOffGuiThread<T>(std::move(call), kind);
}
