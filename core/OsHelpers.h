#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
class EventObject;
}

// Small operating-system helpers: libraries loaded by name, the named events shared with the
// certificate-registration program, and starting that program in the background. Each
// returns one of these status codes.
constexpr uint32_t OS_OK = 0;
constexpr uint32_t OS_NOT_FOUND = 2;  // no such object, or out of memory
constexpr uint32_t OS_FAILED = 6;     // an invalid handle, or the call failed

using ModuleHandle = void*;
using EventHandle = platform::EventObject*;

// The longest kernel object name, counted after sanitising.
constexpr size_t MAX_OBJECT_NAME = 260;

// Loads a library by its product name ("quilmora.dll"; see platform/SharedLibrary.h for where
// it is looked for). OS_FAILED when it cannot be loaded, leaving *module untouched. A null
// module pointer loads the library and keeps it loaded.
uint32_t LoadModule(const char* fileName, ModuleHandle* module);
// Always OS_OK; a null handle is left alone.
uint32_t FreeModule(ModuleHandle module);
void* GetProcAddressOf(ModuleHandle module, const char* entry);

// Copies the name into destination (capacity + 1 bytes) with every '/', ':' and '\' turned
// into '_', so no name can reach outside the caller's own namespace. False, with nothing
// copied, when the name is longer than capacity characters.
bool SanitiseObjectName(const char* name, char* destination, size_t capacity);

// Manual-reset events, created not set. Named events are private to the current user and
// exist only while a live process holds them (platform/EventObject.h).
//
// Creates the event, or opens it when it already exists (still OS_OK).
uint32_t CreateNamedEvent(EventHandle* event, const char* name);
// OS_NOT_FOUND when no live process holds an event of that name, or the name is too long.
uint32_t OpenNamedEvent(EventHandle* event, const char* name);
// The same, blocking up to milliseconds for a process to create it; it opens the event as
// soon as one does. OS_NOT_FOUND when none did in that time.
uint32_t OpenNamedEventWithin(EventHandle* event, const char* name, unsigned long milliseconds);
// An event of this process alone, e.g. for shut-down to wake a thread that waits on named
// events beside it. Signal, reset, wait and close it like a named one.
uint32_t CreateUnnamedEvent(EventHandle* event);
// OS_FAILED for a handle that is not open (null, or closed already).
uint32_t CloseNamedEvent(EventHandle event);
uint32_t SignalNamedEvent(EventHandle event);
uint32_t ResetNamedEvent(EventHandle event);
// Blocks without time-out until one of the events is set; *index is the lowest index among
// those set. A handle closed by another thread meanwhile stays valid for this wait.
uint32_t WaitForAnyEvent(const EventHandle* events, size_t count, size_t* index);

// Starts a program of ours without waiting for it: the command line's first word names a
// program in this program's own folder ("sarnevik.exe" runs <folder>/sarnevik), the other
// words (double quotes group) are its arguments. A name with a path in it is refused; the
// search path and the current directory are never used; the child inherits no descriptors.
uint32_t RunHidden(const char* commandLine);

// One wide character per byte, in order; bytes above 0x7F become U+0080 to U+00FF.
std::wstring ToWideString(const std::string& text);
