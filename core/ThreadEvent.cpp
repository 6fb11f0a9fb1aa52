#include "core/ThreadEvent.h"

#include <cstdint>

wxDEFINE_EVENT(EVT_THREAD_MESSAGE, CThreadEvent);

wxIMPLEMENT_DYNAMIC_CLASS(CThreadEvent, wxEvent);

CThreadEvent::CThreadEvent()
    : wxEvent(0, wxEVT_NULL), m_payload(nullptr), m_mutex(nullptr), m_condition(nullptr)
{
}

CThreadEvent::CThreadEvent(int id, void* payload, wxMutex* mutex, wxCondition* condition)
    : wxEvent(id, EVT_THREAD_MESSAGE), m_payload(payload), m_mutex(mutex), m_condition(condition)
{
}

CThreadEvent::CThreadEvent(const CThreadEvent& other)
    : wxEvent(other), m_payload(other.m_payload), m_mutex(other.m_mutex), m_condition(other.m_condition)
{
}

wxEvent* CThreadEvent::Clone() const
{
    return new CThreadEvent(*this);
}

CK_SLOT_ID CThreadEvent::GetSlotId() const
{
    return static_cast<CK_SLOT_ID>(reinterpret_cast<std::uintptr_t>(m_payload));
}

void CThreadEvent::SignalDone()
{
    if (!m_mutex || !m_condition)
        return;
    wxMutexLocker lock(*m_mutex);
    // Only blocking requests carry a mutex and a condition, and their payload is always
    // the sender's DialogRequest.
    if (m_payload)
        static_cast<DialogRequest*>(m_payload)->done = true;
    m_condition->Signal();
}

void CThreadEvent::Post(wxEvtHandler* receiver, int id)
{
    receiver->QueueEvent(new CThreadEvent(id, nullptr));
}

void CThreadEvent::PostSlot(wxEvtHandler* receiver, int id, CK_SLOT_ID slot)
{
    receiver->QueueEvent(new CThreadEvent(id, reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot))));
}

int CThreadEvent::SendRequest(wxEvtHandler* receiver, int id, DialogRequest& request)
{
    wxMutex mutex;
    wxCondition condition(mutex);
    wxMutexLocker lock(mutex);
    request.done = false;
    // The mutex is held from before the post until the wait releases it, and the receiver
    // must take it to signal: the wake-up cannot be lost.
    receiver->QueueEvent(new CThreadEvent(id, &request, &mutex, &condition));
    while (!request.done)
        condition.Wait();
    return request.result;
}
