#pragma once

#include <atomic>

#include <p11-kit/pkcs11.h>

#include "core/Module.h"

// The registration job of sarnevik: it asks the token module to register the certificates of
// every token present when it starts and of every slot the module then reports changed (a
// token inserted or changed), so that the user's "MY" store lists the token's digital IDs.
// A digital ID that leaves the token keeps its store entry: nothing is unregistered.
class CTokenRegistrar {
public:
    CTokenRegistrar() = default;
    ~CTokenRegistrar();
    CTokenRegistrar(const CTokenRegistrar&) = delete;
    CTokenRegistrar& operator=(const CTokenRegistrar&) = delete;

    // Loads and initialises the token module for use from two threads; false when it cannot,
    // and the program then only holds its events.
    bool Start();
    // Registers the tokens present, then each changed slot until Stop; on a thread of its own.
    void Run();
    // From another thread: finalising the module ends Run's blocking slot-event wait.
    void Stop();

private:
    void RegisterPresentTokens();
    void RegisterSlot(CK_SLOT_ID slot);

    CModule m_module;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    std::atomic<bool> m_stopping {false};
};
