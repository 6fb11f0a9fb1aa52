#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "core/CryptokiLibrary.h"
#include "core/ModuleCleanUps.h"
#include "core/tests/SimTokens.h"

namespace {

constexpr CK_SLOT_ID kSlot = 0;
constexpr CK_FLAGS kReadWrite = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// A login or initialisation made while another session's logout and close are left to a
// clean-up thread; the session it logged in, if any.
struct LaterCall {
    const char* name;
    CK_RV (*make)(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE& session);
    // The state its session is in once the clean-up has run; none for an initialisation.
    std::optional<CK_STATE> heldState;
};

std::ostream& operator<<(std::ostream& out, const LaterCall& call)
{
    return out << call.name;
}

CK_RV LogIn(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE& session, CK_USER_TYPE user, const char* pin)
{
    const CK_RV opened = functions->C_OpenSession(kSlot, kReadWrite, nullptr, nullptr, &session);
    if (opened != CKR_OK)
        return opened;
    auto* bytes = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin));
    return functions->C_Login(session, user, bytes, static_cast<CK_ULONG>(std::char_traits<char>::length(pin)));
}

CK_RV UserLogin(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE& session)
{
    return LogIn(functions, session, CKU_USER, "1234");
}

CK_RV SecurityOfficerLogin(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE& session)
{
    return LogIn(functions, session, CKU_SO, "12345678");
}

CK_RV Initialisation(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE&)
{
    CK_UTF8CHAR label[32];
    std::fill(std::begin(label), std::end(label), ' ');
    std::copy_n("Fresh", 5, label);
    CK_UTF8CHAR puk[] = "12345678";
    return functions->C_InitToken(kSlot, puk, 8, label);
}

// Token "0001" (PIN 1234, PUK 12345678) in "Reader A", logged in by a session whose logout and
// close a window has left to a thread of its own.
class ModuleCleanUpsTest : public SimReaderTest, public testing::WithParamInterface<LaterCall> {
protected:
    void SetUp() override
    {
        SimReaderTest::SetUp();
        ASSERT_EQ(RunSim("create 0001 --label Alice --puk 12345678 --pin 1234 --insert 'Reader A'"), 0);
    }
};

// The clean-up thread comes late, as a thread may on a busy machine: after the new call when that
// does not wait for it. A login made first would be refused as one already made, or logged out
// by the logout after it; the initialisation would be refused while the session is open.
TEST_P(ModuleCleanUpsTest, LoginsAndInitialisationsWaitForALogoutLeftToAThread)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    ASSERT_NE(functions, nullptr);
    CK_SESSION_HANDLE left = CK_INVALID_HANDLE;
    ASSERT_EQ(UserLogin(functions, left), CKR_OK);
    std::atomic<bool> callReturned {false};
    CModuleCleanUps::Begin();
    std::thread cleanUp([&] {
        const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!callReturned && std::chrono::steady_clock::now() < latest)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        functions->C_Logout(left);
        functions->C_CloseSession(left);
        CModuleCleanUps::End();
    });
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const CK_RV rv = GetParam().make(functions, session);
    callReturned = true;
    cleanUp.join();
    EXPECT_EQ(rv, CKR_OK);
    if (!GetParam().heldState)
        return;
    CK_SESSION_INFO info {};
    ASSERT_EQ(functions->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, *GetParam().heldState);
    functions->C_Logout(session);
    functions->C_CloseSession(session);
}

INSTANTIATE_TEST_SUITE_P(Calls, ModuleCleanUpsTest,
                         testing::Values(LaterCall {"UserLogin", UserLogin, CKS_RW_USER_FUNCTIONS},
                                         LaterCall {"SecurityOfficerLogin", SecurityOfficerLogin, CKS_RW_SO_FUNCTIONS},
                                         LaterCall {"Initialisation", Initialisation, std::nullopt}),
                         [](const testing::TestParamInfo<LaterCall>& info) { return std::string(info.param.name); });

}  // namespace
