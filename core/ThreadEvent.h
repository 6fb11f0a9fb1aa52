#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/event.h>
#include <wx/thread.h>

// Message kinds that travel from other threads to the GUI thread.
enum ThreadEventId {
    ID_EVT_SLOT_FOUND = 600,    // token monitor's first enumeration; payload: slot id
    ID_EVT_SLOT_CHANGED = 601,  // slot or token changed; payload: slot id
    ID_EVT_MONITOR_ENDED = 602, // the token monitor gave up on a failing module; no payload
    ID_EVT_SLOTS_LISTED = 603,  // the token monitor's first enumeration is done; no payload
    ID_EVT_MONITOR_POLLING = 604, // the module's slot-event wait failed, or works again; no payload
    ID_DLG_INIT_TOKEN = 800,    // blocking requests to the dialog dispatcher, payload: DialogRequest
    ID_DLG_BUSY_SHOW = 801,
    ID_DLG_BUSY_HIDE = 802,
    ID_DLG_MESSAGE = 803,
    ID_DLG_CHANGE_PIN = 805,
    ID_DLG_PIN_TIMEOUT = 806,
    ID_DLG_PIN_ENTRY = 808,
    ID_DLG_FILE = 809,
    ID_DLG_ENROL = 810,
    ID_EVT_WORKER_DONE = 900,  // a worker has ended
    ID_EVT_APP_STARTED = 901,  // start-up step: load the module, run the token monitor
    ID_EVT_READER_NOTIFICATION = 902,
};

constexpr int DIALOG_RESULT_OK = 5100;

// The block a worker hands to the GUI thread with a blocking request. It lives on the
// worker's stack until the GUI thread has answered.
struct DialogRequest {
    int result = 0;         // modal result of the dialog shown; DIALOG_RESULT_OK = OK
    void* input = nullptr;  // the request's input record, owned by the sender
    void* output = nullptr; // written by the GUI thread, only when the result is OK
    // Set by the GUI thread, under the sender's mutex, when it has finished with the
    // request. The sender waits for this flag, not for the wake-up alone: a spurious
    // wake-up must not let it free a request that a dialog still writes.
    bool done = false;
};

class CThreadEvent;
wxDECLARE_EVENT(EVT_THREAD_MESSAGE, CThreadEvent);

// The one event type that carries messages from worker threads, the token monitor and the
// reader notification thread to windows on the GUI thread. A fire-and-forget event carries
// only a value; a blocking request carries the sender's DialogRequest, mutex and condition.
class CThreadEvent : public wxEvent {
public:
    CThreadEvent();
    CThreadEvent(int id, void* payload, wxMutex* mutex = nullptr, wxCondition* condition = nullptr);
    CThreadEvent(const CThreadEvent& other);

    wxEvent* Clone() const override;

    void* GetPayload() const { return m_payload; }
    // The slot id that 600 and 601 carry as a value in the payload.
    CK_SLOT_ID GetSlotId() const;

    // The receiver's last step for a blocking request, on every path: marks the request
    // done and wakes the sender. Does nothing for a fire-and-forget event.
    void SignalDone();

    // Fire-and-forget posts; safe from any thread.
    static void Post(wxEvtHandler* receiver, int id);
    static void PostSlot(wxEvtHandler* receiver, int id, CK_SLOT_ID slot);

    // A worker's blocking request: posts the request and waits until the GUI thread has
    // answered it; returns request.result. Must not be called on the GUI thread, nor while
    // holding a lock that the GUI thread may need.
    static int SendRequest(wxEvtHandler* receiver, int id, DialogRequest& request);

private:
    void* m_payload;
    wxMutex* m_mutex;
    wxCondition* m_condition;

    wxDECLARE_DYNAMIC_CLASS(CThreadEvent);
};

typedef void (wxEvtHandler::*CThreadEventFunction)(CThreadEvent&);
#define CThreadEventHandler(func) wxEVENT_HANDLER_CAST(CThreadEventFunction, func)
// Event-table entry for one thread event id.
#define EVT_THREAD_MESSAGE_ID(id, func) wx__DECLARE_EVT1(EVT_THREAD_MESSAGE, id, CThreadEventHandler(func))
