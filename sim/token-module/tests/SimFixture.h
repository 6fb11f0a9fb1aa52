/*
 * Gives tests a simulated module loaded over readers and tokens made by simulator commands. Start
 * runs every command through the one shared session, and only then loads and initialises the
 * module, so the module's first look at the store finds it already filled. The other helpers each
 * wrap one module call and reach the module through Module(), so Start must have loaded it first.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ModuleHarness.h"
#include "core/VendorDefs.h"
#include "testing/SimSession.h"
#include "testing/TempRoots.h"

// The simulated module over readers and tokens that kestrova-sim set up.
class SimFixture : public testing::Test {
protected:
    // Creates the readers and tokens (kestrova-sim command lines), then loads the module.
    void Start(const std::vector<std::string>& commands)
    {
        // On a failing command this ASSERT returns from Start only, before the module is made, so
        // m_module stays null for the rest of the test.
        for (const auto& command : commands)
            ASSERT_EQ(m_sim.Run(command), 0) << command;
        m_module = std::make_unique<harness::CLoadedModule>(harness::kSimModule);
        ASSERT_TRUE(m_module->Loaded());
        ASSERT_EQ(m_module->InitializeResult(), CKR_OK);
    }

    CK_SESSION_HANDLE Open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION)
    {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        // EXPECT rather than ASSERT because the helper returns a value; if opening fails, the test
        // goes on holding CK_INVALID_HANDLE.
        EXPECT_EQ(Module()->C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    CK_OBJECT_HANDLE PinObject(CK_SESSION_HANDLE session, CK_ULONG kind)
    {
        const auto found = harness::Find(Module(), session,
                                         {{CKA_CLASS, harness::Ulong(CKO_KV_PIN)}, {CKA_KV_PIN_KIND, harness::Ulong(kind)}});
        // No match and several matches both give CK_INVALID_HANDLE, so a caller cannot tell the
        // two apart.
        return found.size() == 1 ? found[0] : CK_INVALID_HANDLE;
    }

    CK_RV SetPin(CK_SESSION_HANDLE session, std::string current, std::string next)
    {
        // The strings are taken by value so that data() gives the writable buffers that the
        // non-const CK_UTF8CHAR_PTR parameters need.
        return Module()->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(current.data()), current.size(),
                                  reinterpret_cast<CK_UTF8CHAR_PTR>(next.data()), next.size());
    }

    CK_RV SetAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string value)
    {
        // The attribute points into the by-value copy, which lives until the call returns.
        CK_ATTRIBUTE attribute {type, value.data(), value.size()};
        return Module()->C_SetAttributeValue(session, object, &attribute, 1);
    }

    const harness::CLoadedModule& Module() const { return *m_module; }

    std::unique_ptr<harness::CLoadedModule> m_module;
    // The test's kestrova-sim commands, in one process.
    testing_support::SimSession m_sim {harness::kBin + "/kestrova-sim"};
};
