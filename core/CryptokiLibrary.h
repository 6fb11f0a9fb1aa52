#pragma once

#include <atomic>
#include <functional>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/Module.h"
#include "core/ModuleDoor.h"

// The product's PKCS #11 module, loaded once per process. Every token call of the program
// goes GetCryptokiLibrary() -> GetFunctionList() -> the standard entry. Created on the GUI
// thread by the start-up step before any other thread uses it, and finalised, unloaded and
// destroyed on the GUI thread at shut-down.
class CCryptokiLibrary {
public:
    // The single instance; the first call loads and initialises the module, and no other
    // thread sees the instance before that is done. When the load fails the fatal message is
    // shown on the GUI thread (SetLoadFailureBox) and the process ends: never null. Once the
    // shut-down has begun no call loads the module again: a late caller gets an instance
    // without a module, whose function list is null.
    static CCryptokiLibrary* Instance();

    ~CCryptokiLibrary();
    CCryptokiLibrary(const CCryptokiLibrary&) = delete;
    CCryptokiLibrary& operator=(const CCryptokiLibrary&) = delete;

    // The module's function list, behind the door that every call of the program goes through
    // (core/ModuleDoor.h). It stays valid after Finalize, so that a thread still in a call (the
    // token monitor in its slot-event wait) or on its way to one gets CKR_CRYPTOKI_NOT_INITIALIZED
    // instead of a null list; FreeModule drops it.
    CK_FUNCTION_LIST_PTR GetFunctionList() const { return m_functionList.load(); }

    // Ends the program's calls into the module by the deadline: none goes in any more, and once
    // none is inside but slot-event waits, the module is finalised (when this program initialised
    // it), which ends those waits. Whether it has been, by the deadline; asked again later, it
    // finalises once the calls still inside have left.
    bool Finalize(CModuleDoor::Clock::time_point deadline);
    // Unloads the module, its function list dropped first, once no call at all is inside it;
    // whether none is loaded now. A module with a call inside stays loaded, for good once the
    // instance goes.
    bool FreeModule();

private:
    CCryptokiLibrary() = default;
    static CCryptokiLibrary* Unloaded();

    // Loads "quilmora.dll", binds C_GetFunctionList and initialises the module for use from
    // several threads. False, with the message for the user in m_failure (naming the file
    // tried), when any step fails; a module that is initialised already counts as initialised.
    bool Load();

    CModule m_module;
    std::atomic<CK_FUNCTION_LIST_PTR> m_functionList {nullptr};
    bool m_initialised = false;
    wxString m_failure;
};

// Shows the user why the module could not be loaded, on the GUI thread, and returns the
// process's exit code.
using LoadFailureBox = std::function<int(const wxString& text)>;
// The program's box, set at its start. Without one the text goes to standard error and the
// process ends with exit code 1.
void SetLoadFailureBox(LoadFailureBox box);

// CCryptokiLibrary::Instance().
CCryptokiLibrary* GetCryptokiLibrary();
// Shut-down: raises the stop flag, then ends the calls into the module and finalises it as
// CCryptokiLibrary::Finalize does, by the deadline (a second from now when none is given); whether
// it has been. A second call only raises the flag again and asks once more.
bool StopCryptokiLibrary(CModuleDoor::Clock::time_point deadline);
bool StopCryptokiLibrary();
// The stop flag, read by the token monitor on its own thread.
bool IsCryptokiStopping();
// Unloads the module when the instance exists, as FreeModule does; whether none is loaded now.
bool UnloadCryptokiModule();
// Destroy the instance when it exists; Release is called by the start-up step just before
// Instance, Destroy last in the shut-down. Release also lowers the stop flag of an earlier
// shut-down in this process, so that the start that follows loads the module again; after
// Destroy alone a late caller still finds no module.
void DestroyCryptokiLibrary();
void ReleaseCryptokiLibrary();
