/*
 * Tests named events shared between processes of one user. Names have '\\', '/' and ':' turned
 * into '_' and may be up to 260 characters long. An event exists only while a handle in a living
 * process holds it, and its set state is shared, so a reset in one process clears it for all.
 * WaitForAnyEvent reports the lowest set index, and OpenNamedEventWithin waits up to a limit for
 * another process to create the event; the same waits run again with inotify made to fail. Events
 * closes what a test opened, and Signal's pipe steps a forked child, which ends with _exit so the
 * parent can read its exit code.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/OsHelpers.h"
#include "platform/Paths.h"
#include "testing/TestCopy.h"

namespace {

// Closes the handles a test opened, so a failed assertion leaves no holder behind.
class Events {
public:
    // Closes every handle collected, including the null left by a failed Create, for which
    // CloseNamedEvent returns OS_FAILED.
    ~Events()
    {
        for (EventHandle handle : m_handles)
            CloseNamedEvent(handle);
    }
    EventHandle Create(const std::string& name)
    {
        EventHandle handle = nullptr;
        EXPECT_EQ(CreateNamedEvent(&handle, name.c_str()), OS_OK) << name;
        m_handles.push_back(handle);
        return handle;
    }
    // An unnamed event. The tests place it after the named ones and signal it as the shut-down's
    // wake.
    EventHandle Wake()
    {
        EventHandle handle = nullptr;
        EXPECT_EQ(CreateUnnamedEvent(&handle), OS_OK);
        m_handles.push_back(handle);
        return handle;
    }

private:
    std::vector<EventHandle> m_handles;
};

// A pipe to step a child process along: the other side blocks until a byte arrives.
class Signal {
public:
    Signal() { EXPECT_EQ(pipe(m_ends), 0); }
    ~Signal()
    {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    void Give() { EXPECT_EQ(write(m_ends[1], "x", 1), 1); }
    // Blocks until a byte is written, and gives false when the read ends without one.
    bool Take()
    {
        char byte = 0;
        return read(m_ends[0], &byte, 1) == 1;
    }

private:
    int m_ends[2] = {-1, -1};
};

// Reaps the child and gives its exit code, or -1 when a signal ended it.
int ExitCode(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes the handle it opened, since holding one would keep the event alive and change what the
// next check finds.
uint32_t OpenStatus(const std::string& name)
{
    EventHandle handle = nullptr;
    const uint32_t status = OpenNamedEvent(&handle, name.c_str());
    if (status == OS_OK)
        CloseNamedEvent(handle);
    return status;
}

// Another process creates the event a moment after the open has begun to wait for it.
void ExpectAnOpenWithinALimitToFindTheEventAnotherProcessCreates()
{
    Signal go;
    Signal done;
    const pid_t creator = fork();
    ASSERT_GE(creator, 0);
    if (creator == 0) {
        EventHandle handle = nullptr;
        // The child waits for go so that its creation follows the start of the parent's open.
        if (!go.Take())
            _exit(1);
        // Made while the other side most likely waits already.
        usleep(100 * 1000);
        const bool created = CreateNamedEvent(&handle, "KestrovaCertReg-EVENT-TERMINATE") == OS_OK;
        // The child keeps its handle until the parent has opened and closed the event, since the
        // event vanishes with its last holder when the child exits.
        done.Take();
        _exit(created ? 0 : 1);
    }
    go.Give();
    EventHandle opened = nullptr;
    EXPECT_EQ(OpenNamedEventWithin(&opened, "KestrovaCertReg-EVENT-TERMINATE", 60 * 1000), OS_OK);
    EXPECT_EQ(CloseNamedEvent(opened), OS_OK);
    done.Give();
    EXPECT_EQ(ExitCode(creator), 0);
}

// Another process signals the second of two events while this one waits for either.
void ExpectASignalFromAnotherProcessToWakeAWaitForAny()
{
    Events events;
    EventHandle waited[] = {events.Create("first"), events.Create("second")};
    Signal go;
    const pid_t signaller = fork();
    ASSERT_GE(signaller, 0);
    if (signaller == 0) {
        EventHandle handle = nullptr;
        // The child opens "second" by name, so its signal reaches the parent's handle only through
        // the shared event.
        const bool signalled = go.Take() && OpenNamedEvent(&handle, "second") == OS_OK
            && SignalNamedEvent(handle) == OS_OK && CloseNamedEvent(handle) == OS_OK;
        _exit(signalled ? 0 : 1);
    }
    go.Give();
    size_t index = 99;
    EXPECT_EQ(WaitForAnyEvent(waited, 2, &index), OS_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(ExitCode(signaller), 0);
}

// The shut-down's own event ends a thread's wait for a named one.
void ExpectAShutDownWakeToEndAWait()
{
    Events events;
    EventHandle waited[] = {events.Create("KestrovaCertReg-EVENT-READER-NOTIFICATION"), events.Wake()};
    uint32_t status = 99;
    size_t index = 99;
    // The wait may start before or after the signal below; either way it must end with index 1.
    std::thread waiter([&] { status = WaitForAnyEvent(waited, 2, &index); });
    EXPECT_EQ(SignalNamedEvent(waited[1]), OS_OK);
    waiter.join();
    EXPECT_EQ(status, OS_OK);
    EXPECT_EQ(index, 1u);
}

}  // namespace

TEST(ObjectNames, SanitisedWithinCapacity)
{
    struct Case {
        std::string name;
        size_t capacity;
        bool fits;
        std::string sanitised;
    };
    const Case cases[] = {
        {"KestrovaCertReg-EVENT-TERMINATE", 260, true, "KestrovaCertReg-EVENT-TERMINATE"},
        {"Global\\Name", 260, true, "Global_Name"},
        {"a/b:c\\d", 260, true, "a_b_c_d"},
        {std::string(260, 'n'), 260, true, std::string(260, 'n')},
        {std::string(261, 'n'), 260, false, ""},
        {"", 0, true, ""},
    };
    for (const Case& c : cases) {
        // The destination has one byte beyond capacity for the terminator, filled with '#' so any
        // write shows. A name of exactly 260 fits, 261 does not and leaves all 261 bytes '#', and
        // an empty name with capacity 0 fits as a lone terminator.
        std::string destination(c.capacity + 1, '#');
        EXPECT_EQ(SanitiseObjectName(c.name.c_str(), destination.data(), c.capacity), c.fits) << c.name;
        if (c.fits)
            EXPECT_EQ(std::string(destination.c_str()), c.sanitised);
        else
            EXPECT_EQ(destination, std::string(c.capacity + 1, '#')) << "nothing may be copied";
    }
}

TEST(NamedEvents, NamesUpToTheLimitWorkAndLongerAreNotFound)
{
    Events events;
    // Each event is a file named "e-" plus the sanitised name, so "/x" becomes "_x" and ".."
    // becomes the ordinary name "e-..".
    for (const std::string& name : {std::string(260, 'n'), std::string(199, 'r') + "/x", std::string("..")}) {
        events.Create(name);
        EXPECT_EQ(OpenStatus(name), OS_OK) << name;
    }
    const std::string tooLong(261, 'n');
    EventHandle handle = nullptr;
    // Past 260 characters, both create and open report OS_NOT_FOUND and leave the handle null.
    EXPECT_EQ(CreateNamedEvent(&handle, tooLong.c_str()), OS_NOT_FOUND);
    EXPECT_EQ(OpenNamedEvent(&handle, tooLong.c_str()), OS_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
}

TEST(NamedEvents, SanitisedNamesMeetTheSameEvent)
{
    Events events;
    // Two spellings that sanitise alike reach one event: the signal through created is seen
    // through opened.
    EventHandle created = events.Create("Global\\Kestrova:Test/Event");
    EventHandle opened = nullptr;
    ASSERT_EQ(OpenNamedEvent(&opened, "Global_Kestrova_Test_Event"), OS_OK);
    ASSERT_EQ(SignalNamedEvent(created), OS_OK);
    size_t index = 99;
    EXPECT_EQ(WaitForAnyEvent(&opened, 1, &index), OS_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(CloseNamedEvent(opened), OS_OK);
}

TEST(NamedEvents, ExistOnlyWhileHeld)
{
    EXPECT_EQ(OpenStatus("KestrovaCertReg-EVENT-TERMINATE"), OS_NOT_FOUND);
    EventHandle first = nullptr;
    EventHandle second = nullptr;
    ASSERT_EQ(CreateNamedEvent(&first, "held"), OS_OK);
    // Creating an existing name joins it as a second holder.
    ASSERT_EQ(CreateNamedEvent(&second, "held"), OS_OK);
    EXPECT_EQ(CloseNamedEvent(first), OS_OK);
    EXPECT_EQ(OpenStatus("held"), OS_OK) << "one holder is left";
    EXPECT_EQ(CloseNamedEvent(second), OS_OK);
    EXPECT_EQ(OpenStatus("held"), OS_NOT_FOUND);
}

TEST(NamedEvents, AKilledHolderLeavesNoEvent)
{
    Signal ready;
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        EventHandle handle = nullptr;
        if (CreateNamedEvent(&handle, "KestrovaCertReg-EVENT-TERMINATE") != OS_OK)
            _exit(1);
        ready.Give();
        pause();
        _exit(0);
    }
    ASSERT_TRUE(ready.Take());
    EXPECT_EQ(OpenStatus("KestrovaCertReg-EVENT-TERMINATE"), OS_OK);
    // SIGKILL gives the holder no chance to close its handle, yet the event is gone once the
    // process is reaped.
    kill(holder, SIGKILL);
    ExitCode(holder);
    EXPECT_EQ(OpenStatus("KestrovaCertReg-EVENT-TERMINATE"), OS_NOT_FOUND);

    // Created again, it starts afresh rather than with the dead holder's state.
    Events events;
    EventHandle again = events.Create("KestrovaCertReg-EVENT-TERMINATE");
    EventHandle waited[] = {again, events.Wake()};
    ASSERT_EQ(SignalNamedEvent(waited[1]), OS_OK);
    size_t index = 99;
    EXPECT_EQ(WaitForAnyEvent(waited, 2, &index), OS_OK);
    EXPECT_EQ(index, 1u);
}

TEST(NamedEvents, AnOpenWithinALimitWaitsForAnotherProcessToCreateTheEvent)
{
    ExpectAnOpenWithinALimitToFindTheEventAnotherProcessCreates();
}

TEST(NamedEvents, AnOpenWithinALimitEndsAtTheLimitWhenNobodyCreatesTheEvent)
{
    Events events;
    events.Create("held already");
    EventHandle opened = nullptr;
    // A zero limit still finds an event that is already held, so the lookup comes before any wait.
    EXPECT_EQ(OpenNamedEventWithin(&opened, "held already", 0), OS_OK);
    EXPECT_EQ(CloseNamedEvent(opened), OS_OK);
    for (const unsigned long limit : {0ul, 50ul})
        EXPECT_EQ(OpenNamedEventWithin(&opened, "nobody's", limit), OS_NOT_FOUND) << limit;
    EXPECT_EQ(OpenNamedEventWithin(nullptr, "held already", 0), OS_FAILED);
}

TEST(NamedEvents, SignalFromAnotherProcessWakesAWaitForAny)
{
    ExpectASignalFromAnotherProcessToWakeAWaitForAny();
}

TEST(NamedEvents, AJoiningProcessSeesTheStateAndAResetClearsIt)
{
    Events events;
    EventHandle held = events.Create("shared state");
    ASSERT_EQ(SignalNamedEvent(held), OS_OK);
    const pid_t joiner = fork();
    ASSERT_GE(joiner, 0);
    if (joiner == 0) {
        EventHandle handle = nullptr;
        size_t index = 99;
        // The child joins through CreateNamedEvent, finds the event already set by the parent and
        // resets it. Its exit code carries all three checks.
        const bool sawSet = CreateNamedEvent(&handle, "shared state") == OS_OK
            && WaitForAnyEvent(&handle, 1, &index) == OS_OK && index == 0
            && ResetNamedEvent(handle) == OS_OK;
        _exit(sawSet ? 0 : 1);
    }
    EXPECT_EQ(ExitCode(joiner), 0);

    EventHandle waited[] = {held, events.Wake()};
    ASSERT_EQ(SignalNamedEvent(waited[1]), OS_OK);
    size_t index = 99;
    EXPECT_EQ(WaitForAnyEvent(waited, 2, &index), OS_OK);
    EXPECT_EQ(index, 1u) << "the other process reset the event";
}

TEST(NamedEvents, LowestSetIndexWins)
{
    Events events;
    // With only waited[1] set, the wait gives 1. Once waited[0] is set too, it gives 0, the lowest
    // set index, whatever the state of waited[1] by then.
    EventHandle waited[] = {events.Create("one"), events.Create("two"), events.Wake()};
    size_t index = 99;
    ASSERT_EQ(SignalNamedEvent(waited[1]), OS_OK);
    EXPECT_EQ(WaitForAnyEvent(waited, 3, &index), OS_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(SignalNamedEvent(waited[0]), OS_OK);
    EXPECT_EQ(WaitForAnyEvent(waited, 3, &index), OS_OK);
    EXPECT_EQ(index, 0u);
}

TEST(NamedEvents, ShutDownWakesAWaitingThread)
{
    ExpectAShutDownWakeToEndAWait();
}

// A user whose inotify instances (or watches) have run out, as all of the user's processes share
// them: the waits cannot watch the events' files, and look at them in turns instead of failing
// (a helper program's end, a reader notification would never be heard).
class NamedEventsWithoutInotify : public testing::TestWithParam<const char*> {
protected:
    // GetParam, "instances" or "watches", is passed as KESTROVA_INOTIFY_FAULT together with the
    // preloaded libkestrovainotifyfault.so. When RanInCopy returns true, this run checks nothing
    // more.
    bool RanInCopy() const
    {
        return testing_support::RanInPreloadedCopy(std::string(KESTROVA_BIN_DIR) + "/libkestrovainotifyfault.so",
                                                   {{"KESTROVA_INOTIFY_FAULT", GetParam()}});
    }
};

TEST_P(NamedEventsWithoutInotify, AWaitForAnyStillSeesAnotherProcessSignalAndAShutDownWake)
{
    if (RanInCopy())
        return;
    ExpectASignalFromAnotherProcessToWakeAWaitForAny();
    ExpectAShutDownWakeToEndAWait();
}

TEST_P(NamedEventsWithoutInotify, AnOpenWithinALimitStillFindsTheEventAnotherProcessCreates)
{
    if (RanInCopy())
        return;
    ExpectAnOpenWithinALimitToFindTheEventAnotherProcessCreates();
}

INSTANTIATE_TEST_SUITE_P(SpentLimits, NamedEventsWithoutInotify, testing::Values("instances", "watches"));

TEST(NamedEvents, InvalidHandlesFail)
{
    EventHandle handle = nullptr;
    size_t index = 0;
    EXPECT_EQ(CloseNamedEvent(nullptr), OS_FAILED);
    EXPECT_EQ(SignalNamedEvent(nullptr), OS_FAILED);
    // A null handle fails a wait, as does a count of zero. A closed handle fails a second close
    // and a signal.
    EXPECT_EQ(WaitForAnyEvent(&handle, 1, &index), OS_FAILED);
    EXPECT_EQ(WaitForAnyEvent(&handle, 0, &index), OS_FAILED);
    ASSERT_EQ(CreateNamedEvent(&handle, "closed twice"), OS_OK);
    EXPECT_EQ(CloseNamedEvent(handle), OS_OK);
    EXPECT_EQ(CloseNamedEvent(handle), OS_FAILED);
    EXPECT_EQ(SignalNamedEvent(handle), OS_FAILED);
}

TEST(NamedEvents, StayPrivateToTheUser)
{
    Events events;
    events.Create("private");
    const std::string folder = platform::RuntimeRoot() + "/events";
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The events folder is the user's alone at 0700, and each event file, named "e-" plus the
    // name, is 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + "/e-private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A runtime folder that others may enter is not trusted with events.
    const std::string runtime = platform::RuntimeRoot();
    // Opening the runtime root to others at 0755 makes both creating a new event and opening an
    // existing one fail. 0700 is put back for later tests.
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    EventHandle handle = nullptr;
    EXPECT_EQ(CreateNamedEvent(&handle, "exposed"), OS_FAILED);
    EXPECT_EQ(OpenNamedEvent(&handle, "private"), OS_FAILED);
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
}

TEST(WideStrings, OneCharacterPerByte)
{
    // Each byte becomes one wide character of the same value, so 0xE9 gives U+00E9 rather than
    // starting a UTF-8 sequence.
    EXPECT_EQ(ToWideString("3F0A"), L"3F0A");
    EXPECT_EQ(ToWideString(""), L"");
    EXPECT_EQ(ToWideString("\xE9\x7F"), std::wstring(L"\u00E9\u007F"));
}
