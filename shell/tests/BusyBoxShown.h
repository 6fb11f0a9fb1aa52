#pragma once

#include <functional>
#include <utility>

#include <wx/event.h>
#include <wx/eventfilter.h>

#include "shell/BusyDialog.h"

// Runs an action once, while the next busy box is being shown: whatever it does reaches the
// program inside the wait that the box stands for (its yield, its worker's run).
class BusyBoxShown : public wxEventFilter {
public:
    explicit BusyBoxShown(std::function<void()> action) : m_action(std::move(action)) { wxEvtHandler::AddFilter(this); }
    ~BusyBoxShown() override { wxEvtHandler::RemoveFilter(this); }
    BusyBoxShown(const BusyBoxShown&) = delete;
    BusyBoxShown& operator=(const BusyBoxShown&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        if (!m_done && event.GetEventType() == wxEVT_SHOW && dynamic_cast<CBusyDialog*>(event.GetEventObject()) &&
            static_cast<wxShowEvent&>(event).IsShown()) {
            m_done = true;
            m_action();
        }
        return Event_Skip;
    }

    bool Done() const { return m_done; }

private:
    std::function<void()> m_action;
    bool m_done = false;
};
