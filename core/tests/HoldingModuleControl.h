#pragma once

#include <dlfcn.h>
#include <cstdlib>
#include <string>

// Makes the holding module (core/tests/probes/HoldingModule.cpp), in front of the simulated one,
// the product's token module for this test process.
inline void UseHoldingModule()
{
    const std::string bin = KESTROVA_BIN_DIR;
    setenv("KESTROVA_LIBRARY_PATH", (bin + "/holding").c_str(), 1);
    setenv("KESTROVA_HOLD_TARGET", (bin + "/libquilmora.so").c_str(), 1);
}

// The control entries of the holding module that this process has loaded: a test holds one
// call inside it, the way a slow card or a stuck driver would, and lets it go.
class CHoldingModuleControl {
public:
    CHoldingModuleControl() = default;
    ~CHoldingModuleControl()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    CHoldingModuleControl(const CHoldingModuleControl&) = delete;
    CHoldingModuleControl& operator=(const CHoldingModuleControl&) = delete;

    // False when the module is not loaded or lacks an entry.
    bool Open()
    {
        m_handle = dlopen((std::string(KESTROVA_BIN_DIR) + "/holding/libquilmora.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!m_handle)
            return false;
        m_arm = reinterpret_cast<void (*)(const char*)>(dlsym(m_handle, "HoldingModuleArm"));
        m_waitHeld = reinterpret_cast<int (*)(int)>(dlsym(m_handle, "HoldingModuleWaitHeld"));
        m_release = reinterpret_cast<void (*)()>(dlsym(m_handle, "HoldingModuleRelease"));
        m_calls = reinterpret_cast<unsigned long (*)()>(dlsym(m_handle, "HoldingModuleCalls"));
        return m_arm && m_waitHeld && m_release && m_calls;
    }

    // Holds the next call of that name ("C_GetMechanismInfo", "C_Initialize", "C_Login", "C_Logout"), or every
    // slot-event wait ("C_WaitForSlotEvent").
    void Arm(const char* function) const { m_arm(function); }
    // Whether a call is held within that many seconds.
    bool WaitHeld(int seconds) const { return m_waitHeld(seconds) != 0; }
    // How many calls have gone into the module so far.
    unsigned long Calls() const { return m_calls(); }
    // Lets the held call go; nothing when the module was never reached.
    void Release() const
    {
        if (m_release)
            m_release();
    }

private:
    void* m_handle = nullptr;
    void (*m_arm)(const char*) = nullptr;
    int (*m_waitHeld)(int) = nullptr;
    void (*m_release)() = nullptr;
    unsigned long (*m_calls)() = nullptr;
};
