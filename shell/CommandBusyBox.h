#pragma once

#include <optional>

#include <wx/eventfilter.h>
#include <wx/modalhook.h>

#include "shell/BusyBox.h"

// The busy box of a token command, up from the moment the command is chosen until it first
// shows the user something else: a box of its own or of its worker (any modal box), or another
// busy box (the worker's own). A command whose worker reads the token before its first dialog
// would otherwise leave the user before a greyed window for as long as that read waits (a store
// another process holds). Its owner ends it when the command ends first.
class CCommandBusyBox : public wxEventFilter, public wxModalDialogHook {
public:
    CCommandBusyBox(wxWindow* owner, const wxString& text);
    ~CCommandBusyBox() override;
    CCommandBusyBox(const CCommandBusyBox&) = delete;
    CCommandBusyBox& operator=(const CCommandBusyBox&) = delete;

    int FilterEvent(wxEvent& event) override;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::optional<CBusyBox> m_box;
};
