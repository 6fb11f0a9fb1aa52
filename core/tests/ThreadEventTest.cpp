/*
 * Tests CThreadEvent in four areas: SignalDone on events with no waiting condition, copying by
 * Clone, creation by class name, and delivery of worker-thread messages to a handler on the GUI
 * thread. RequestAnswerer is bound to a wxEventLoop that the test thread runs. It records each
 * request input and slot id it receives, and exits the loop once it has handled the expected
 * number. Only then does the test join its worker threads and check their results, because a
 * worker's blocking request returns only after the handler has answered it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>
#include <wx/evtloop.h>

#include "core/ThreadEvent.h"

namespace {

// Plays the dialog dispatcher: answers each request on the GUI thread with the result
// that the test chose, writing the output only for OK, and ends the loop after the
// expected number of requests.
class RequestAnswerer : public wxEvtHandler {
public:
    RequestAnswerer(wxEventLoopBase& loop, int expected, int answer)
        : m_loop(loop), m_expected(expected), m_answer(answer)
    {
        Bind(EVT_THREAD_MESSAGE, &RequestAnswerer::OnRequest, this, ID_DLG_MESSAGE);
        Bind(EVT_THREAD_MESSAGE, &RequestAnswerer::OnSlot, this, ID_EVT_SLOT_CHANGED);
    }

    std::vector<int> inputsSeen;
    std::vector<CK_SLOT_ID> slotsSeen;

private:
    void OnRequest(CThreadEvent& event)
    {
        // The payload is the DialogRequest the worker passed to SendRequest; its input and output
        // are untyped pointers that the test set to ints.
        auto* request = static_cast<DialogRequest*>(event.GetPayload());
        inputsSeen.push_back(*static_cast<int*>(request->input));
        request->result = m_answer;
        if (m_answer == DIALOG_RESULT_OK)
            *static_cast<int*>(request->output) = *static_cast<int*>(request->input) * 10;
        // Wakes the worker waiting in SendRequest. Without this call, the join after the loop ends
        // would not return.
        event.SignalDone();
        Count();
    }

    void OnSlot(CThreadEvent& event)
    {
        slotsSeen.push_back(event.GetSlotId());
        Count();
    }

    void Count()
    {
        // Requests and slot events add to the same count. A test that expects 3 ends the loop
        // after the third event of either kind.
        if (++m_handled == m_expected)
            m_loop.Exit();
    }

    wxEventLoopBase& m_loop;
    int m_expected;
    int m_answer;
    int m_handled = 0;
};

// The output starts at -1 so that a test can see a non-OK answer left it unwritten.
struct Outcome {
    int result = 0;
    int output = -1;
};

}  // namespace

TEST(ThreadEvent, SignalDoneWithoutMutexOrConditionDoesNothing)
{
    CThreadEvent fireAndForget(ID_EVT_WORKER_DONE, nullptr);
    fireAndForget.SignalDone();
    DialogRequest request;
    CThreadEvent withoutCondition(ID_DLG_MESSAGE, &request);
    withoutCondition.SignalDone();
    // The request carries no condition, so SignalDone leaves done false.
    EXPECT_FALSE(request.done);
}

TEST(ThreadEvent, CloneKeepsIdTypeAndSlotValue)
{
    // The slot id travels as the value of the payload pointer, so the copy must carry that pointer
    // unchanged for GetSlotId to read the slot back.
    const CK_SLOT_ID slot = 0x7FFFFFFFUL;
    CThreadEvent event(ID_EVT_SLOT_CHANGED, reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot)));
    std::unique_ptr<wxEvent> clone(event.Clone());
    auto* copy = dynamic_cast<CThreadEvent*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetId(), ID_EVT_SLOT_CHANGED);
    EXPECT_EQ(copy->GetEventType(), EVT_THREAD_MESSAGE);
    EXPECT_EQ(copy->GetSlotId(), slot);
}

TEST(ThreadEvent, CreatedByClassNameIsEmpty)
{
    // Creation by class name uses the default constructor, which sets id 0, wxEVT_NULL and a null
    // payload.
    std::unique_ptr<wxObject> object(wxCreateDynamicObject("CThreadEvent"));
    auto* event = dynamic_cast<CThreadEvent*>(object.get());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetId(), 0);
    EXPECT_EQ(event->GetEventType(), wxEVT_NULL);
    EXPECT_EQ(event->GetPayload(), nullptr);
}

// Each worker's blocking request is answered through its own condition; an OK answer
// writes the output, any other answer leaves it untouched.
TEST(ThreadEvent, BlockingRequestsAreAnsweredOneByOne)
{
    // 5101 stands for any answer other than DIALOG_RESULT_OK; with it, each output must stay at
    // -1.
    for (const int answer : {DIALOG_RESULT_OK, 5101}) {
        SCOPED_TRACE(answer);
        wxEventLoop loop;
        RequestAnswerer answerer(loop, 2, answer);
        int inputs[2] = {1, 2};
        Outcome outcomes[2];
        std::vector<std::thread> workers;
        for (int i = 0; i < 2; ++i) {
            // i is captured by value so that each thread keeps its own index. The arrays are
            // captured by reference, which is valid because the threads are joined before the
            // arrays go out of scope.
            workers.emplace_back([&, i] {
                DialogRequest request;
                request.input = &inputs[i];
                request.output = &outcomes[i].output;
                outcomes[i].result = CThreadEvent::SendRequest(&answerer, ID_DLG_MESSAGE, request);
            });
        }
        // Returns once the answerer has handled both requests.
        loop.Run();
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(answerer.inputsSeen.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(outcomes[i].result, answer);
            EXPECT_EQ(outcomes[i].output, answer == DIALOG_RESULT_OK ? inputs[i] * 10 : -1);
        }
    }
}

TEST(ThreadEvent, SlotEventsArriveInPostingOrder)
{
    wxEventLoop loop;
    RequestAnswerer answerer(loop, 3, DIALOG_RESULT_OK);
    // PostSlot does not wait for an answer. Posting 5, 0 and 5 again checks that order is kept,
    // that a zero slot arrives and that a repeated slot arrives twice.
    std::thread monitor([&] {
        for (CK_SLOT_ID slot : {5UL, 0UL, 5UL})
            CThreadEvent::PostSlot(&answerer, ID_EVT_SLOT_CHANGED, slot);
    });
    loop.Run();
    monitor.join();
    EXPECT_EQ(answerer.slotsSeen, (std::vector<CK_SLOT_ID>{5, 0, 5}));
}
