/*
 * Wraps platform libraries, named and unnamed events and detached processes behind plain calls
 * that answer OS_OK, OS_FAILED or OS_NOT_FOUND. Events live in a process-wide table keyed by the
 * pointer handed out as the handle. Every signal, reset, wait and close looks the handle up there
 * first, and holds its own shared reference while it works. Named events all go through one helper
 * that checks and rewrites the name before the platform creates or opens it. RunHidden splits a
 * command line and accepts only a bare program name, taken from the program's own folder, before
 * starting it detached.
 */
#include "core/OsHelpers.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <vector>

#include "platform/EventObject.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SharedLibrary.h"

namespace {

// Open event handles. Looking every handle up here turns a stale or foreign handle into
// OS_FAILED instead of a crash, and lets a wait keep its events alive while another thread
// closes their handles.
class EventTable {
public:
    static EventTable& Instance()
    {
        static EventTable table;
        return table;
    }

    // The event's own address becomes both the handle returned and the map key; the map's
    // shared_ptr takes over ownership from the unique_ptr.
    EventHandle Add(std::unique_ptr<platform::EventObject> event)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        EventHandle handle = event.get();
        m_events.emplace(handle, std::move(event));
        return handle;
    }

    // Returns a shared reference, so a caller that found the event keeps it alive even if another
    // thread removes the handle right afterwards; null for an unknown handle.
    std::shared_ptr<platform::EventObject> Find(EventHandle handle)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_events.find(handle);
        return found == m_events.end() ? nullptr : found->second;
    }

    bool Remove(EventHandle handle)
    {
        // Declared before the guard: the event is let go of after the table is unlocked.
        std::shared_ptr<platform::EventObject> removed;
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_events.find(handle);
        if (found == m_events.end())
            return false;
        removed = std::move(found->second);
        m_events.erase(found);
        return true;
    }

private:
    std::mutex m_lock;
    std::map<EventHandle, std::shared_ptr<platform::EventObject>> m_events;
};

using EventJoin = std::function<platform::EventStatus(const std::string&, std::unique_ptr<platform::EventObject>&)>;

// Shared by the three named-event calls, where join is the platform's create or open, given the
// rewritten name. A name longer than MAX_OBJECT_NAME answers OS_NOT_FOUND, not OS_FAILED.
uint32_t JoinNamedEvent(EventHandle* event, const char* name, const EventJoin& join)
{
    if (!event || !name)
        return OS_FAILED;
    char sanitised[MAX_OBJECT_NAME + 1];
    if (!SanitiseObjectName(name, sanitised, MAX_OBJECT_NAME))
        return OS_NOT_FOUND;
    std::unique_ptr<platform::EventObject> joined;
    const platform::EventStatus status = join(sanitised, joined);
    if (status == platform::EventStatus::NotFound)
        return OS_NOT_FOUND;
    if (status != platform::EventStatus::Ok)
        return OS_FAILED;
    *event = EventTable::Instance().Add(std::move(joined));
    return OS_OK;
}

// Splits on spaces and tabs outside double quotes. Quotes toggle quoting and are dropped, and they
// have no escapes. For example, a "b c" d gives the words a, b c and d, and a lone "" gives one
// empty word.
std::vector<std::string> SplitCommandLine(const char* commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char* c = commandLine; *c; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (*c == ' ' || *c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// "sarnevik.exe" is the program "sarnevik" of our own folder; a name that carries any path
// could lead anywhere and is refused.
std::string ProgramInOwnFolder(std::string name)
{
    // Strips a trailing .exe in any letter case, so tool.EXE and tool name the same program.
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    const std::string folder = platform::ProgramDirectory();
    // An empty folder is refused too, because the result would otherwise start at the root, as in
    // /tool.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos
        || folder.empty())
        return {};
    return folder + "/" + name;
}

}  // namespace

// The handle is written only on success, and module may be null when only the outcome is wanted.
uint32_t LoadModule(const char* fileName, ModuleHandle* module)
{
    if (!fileName)
        return OS_FAILED;
    void* library = platform::OpenLibrary(fileName);
    if (!library)
        return OS_FAILED;
    if (module)
        *module = library;
    return OS_OK;
}

uint32_t FreeModule(ModuleHandle module)
{
    platform::CloseLibrary(module);
    return OS_OK;
}

void* GetProcAddressOf(ModuleHandle module, const char* entry)
{
    return platform::LibrarySymbol(module, entry);
}

// Fails on null or on a name longer than capacity. Otherwise it copies the name with each '/', ':'
// and '\\' turned into '_', so a:b/c becomes a_b_c. The destination needs capacity + 1 bytes for
// the NUL.
bool SanitiseObjectName(const char* name, char* destination, size_t capacity)
{
    if (!name || !destination)
        return false;
    const size_t length = std::strlen(name);
    if (length > capacity)
        return false;
    for (size_t i = 0; i < length; ++i)
        destination[i] = std::strchr("/:\\", name[i]) ? '_' : name[i];
    destination[length] = '\0';
    return true;
}

uint32_t CreateNamedEvent(EventHandle* event, const char* name)
{
    return JoinNamedEvent(event, name, platform::EventObject::CreateNamed);
}

uint32_t OpenNamedEvent(EventHandle* event, const char* name)
{
    return JoinNamedEvent(event, name, platform::EventObject::OpenNamed);
}

uint32_t OpenNamedEventWithin(EventHandle* event, const char* name, unsigned long milliseconds)
{
    return JoinNamedEvent(event, name, [milliseconds](const std::string& sanitised, auto& joined) {
        return platform::EventObject::OpenNamedWithin(sanitised, std::chrono::milliseconds(milliseconds), joined);
    });
}

uint32_t CreateUnnamedEvent(EventHandle* event)
{
    if (!event)
        return OS_FAILED;
    std::unique_ptr<platform::EventObject> created = platform::EventObject::CreateUnnamed();
    if (!created)
        return OS_NOT_FOUND;
    *event = EventTable::Instance().Add(std::move(created));
    return OS_OK;
}

uint32_t CloseNamedEvent(EventHandle event)
{
    return EventTable::Instance().Remove(event) ? OS_OK : OS_FAILED;
}

uint32_t SignalNamedEvent(EventHandle event)
{
    const std::shared_ptr<platform::EventObject> found = EventTable::Instance().Find(event);
    return found && found->Set() ? OS_OK : OS_FAILED;
}

uint32_t ResetNamedEvent(EventHandle event)
{
    const std::shared_ptr<platform::EventObject> found = EventTable::Instance().Find(event);
    return found && found->Reset() ? OS_OK : OS_FAILED;
}

// Every handle is looked up before the wait starts, and any unknown one fails the whole call. The
// held vector keeps each event alive through the wait even if another thread closes its handle.
uint32_t WaitForAnyEvent(const EventHandle* events, size_t count, size_t* index)
{
    if (!events || count == 0 || !index)
        return OS_FAILED;
    std::vector<std::shared_ptr<platform::EventObject>> held;
    std::vector<platform::EventObject*> waited;
    for (size_t i = 0; i < count; ++i) {
        held.push_back(EventTable::Instance().Find(events[i]));
        if (!held.back())
            return OS_FAILED;
        waited.push_back(held.back().get());
    }
    return platform::EventObject::WaitForAny(waited, *index) ? OS_OK : OS_FAILED;
}

uint32_t RunHidden(const char* commandLine)
{
    if (!commandLine)
        return OS_FAILED;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty())
        return OS_FAILED;
    const std::string program = ProgramInOwnFolder(words.front());
    if (program.empty())
        return OS_FAILED;
    words.erase(words.begin());
    return platform::SpawnDetached(program, words) ? OS_OK : OS_FAILED;
}

// Maps each byte to the wide character of the same value: byte 0xE9 becomes U+00E9, and each byte
// of a multi-byte UTF-8 sequence becomes a character of its own.
std::wstring ToWideString(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const unsigned char byte : text)
        wide += static_cast<wchar_t>(byte);
    return wide;
}
