#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <future>

#include <wx/thread.h>

#include "core/CryptokiLibrary.h"
#include "testing/GuiTest.h"
#include "testing/SoftHsmModule.h"
#include "testing/TempRoots.h"

namespace {

const std::string kBin = KESTROVA_BIN_DIR;

// Stands in for the program's box: reports on standard error, where the death test looks for
// it, which thread showed the failure and what it said, and ends as the box's OK does.
int ReportingBox(const wxString& text)
{
    std::cerr << (wxThread::IsMain() ? "[GUI thread] " : "[worker] ") << text << std::endl;
    return 1;
}

// The test's library, loaded as quilmora.dll.
void ProvideModule(const std::string& library)
{
    testing_support::UseAsTokenModule(kBin + "/" + library);
}

[[noreturn]] void StartUpWithBox()
{
    SetLoadFailureBox(ReportingBox);
    CCryptokiLibrary::Instance();
    std::exit(0);
}

}  // namespace

TEST(CryptokiLibrary, KeepsTheFunctionListFromFinaliseUntilUnload)
{
    ASSERT_EQ(testing_support::RunCommand(kBin + "/kestrova-sim add-reader 'Reader A' > /dev/null"), 0);
    CCryptokiLibrary* library = GetCryptokiLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetCryptokiLibrary(), library);
    CK_FUNCTION_LIST_PTR list = library->GetFunctionList();
    ASSERT_NE(list, nullptr);
    CK_ULONG count = 0;
    EXPECT_EQ(list->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);

    StopCryptokiLibrary();
    EXPECT_TRUE(IsCryptokiStopping());
    ASSERT_EQ(library->GetFunctionList(), list);
    EXPECT_EQ(list->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
    StopCryptokiLibrary();
    EXPECT_TRUE(IsCryptokiStopping());

    UnloadCryptokiModule();
    EXPECT_EQ(library->GetFunctionList(), nullptr);
    DestroyCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();
}

// The shut-down's finalisation ends the token monitor's blocking wait, and the monitor can
// still read the function list afterwards.
TEST(CryptokiLibrary, StopEndsABlockingSlotEventWait)
{
    CK_FUNCTION_LIST_PTR list = GetCryptokiLibrary()->GetFunctionList();
    CK_RV waited = CKR_OK;
    std::thread monitor([&] {
        CK_SLOT_ID slot = 0;
        waited = GetCryptokiLibrary()->GetFunctionList()->C_WaitForSlotEvent(0, &slot, nullptr);
    });
    StopCryptokiLibrary();
    monitor.join();
    EXPECT_EQ(waited, CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(GetCryptokiLibrary()->GetFunctionList(), list);
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();
}

TEST(CryptokiLibraryDeathTest, EndsWithTheFatalMessageWhenTheModuleCannotServe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child uses this process's display: a server of its own would outlive it.
    setenv("KESTROVA_TEST_DISPLAY", std::getenv("DISPLAY"), 1);
    // The dying child has a home folder of its own: the copy's folder is named from there on.
    const std::pair<const char*, std::string> cases[] = {
        // The file the loader found comes first, then what was wrong with it.
        {"libkestrovaprobe.so", "\\[GUI thread\\] Unable to load /.*/modules/libquilmora.so\n\n"
                                "The library has no entry C_GetFunctionList\\."},
        {"libkestrovafailingcryptoki.so", "\\[GUI thread\\] Unable to initialise /.*/modules/libquilmora.so \\(CKR_GENERAL_ERROR\\)"},
    };
    for (const auto& [library, message] : cases) {
        SCOPED_TRACE(library);
        ProvideModule(library);
        EXPECT_EXIT(StartUpWithBox(), testing::ExitedWithCode(1), message);
    }
}

// A worker that meets the failure first does not build the box itself: the GUI thread shows it.
TEST(CryptokiLibraryDeathTest, AFailureOnAWorkerIsShownOnTheGuiThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KESTROVA_TEST_DISPLAY", std::getenv("DISPLAY"), 1);
    ProvideModule("libkestrovaprobe.so");
    const auto startOnAWorker = [] {
        SetLoadFailureBox(ReportingBox);
        std::thread worker([] { CCryptokiLibrary::Instance(); });
        worker.detach();
        testing_support::RunEventLoopUntil([] { return false; }, testing_support::HangLimit(std::chrono::seconds(60)));
        std::exit(0);
    };
    EXPECT_EXIT(startOnAWorker(), testing::ExitedWithCode(1), "\\[GUI thread\\] Unable to load /.*/libquilmora.so");
}

// After the shut-down a late caller finds no module, and none is loaded for it.
TEST(CryptokiLibrary, NeverLoadsTheModuleAgainAfterShutDown)
{
    ASSERT_NE(GetCryptokiLibrary()->GetFunctionList(), nullptr);
    StopCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();

    // Another module is now first in the search: loading anything would load that one.
    ProvideModule("libkestrovaprobe.so");
    const std::string other = std::string(std::getenv("HOME")) + "/modules/libquilmora.so";
    CCryptokiLibrary* late = GetCryptokiLibrary();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetFunctionList(), nullptr);
    EXPECT_EQ(GetCryptokiLibrary(), late);
    EXPECT_EQ(dlopen(other.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "a module was loaded again";
    DestroyCryptokiLibrary();
}

// The start-up that follows a shut-down in the same process (a test's second run of the
// program) loads the module again.
TEST(CryptokiLibrary, AStartAfterAShutDownLoadsTheModuleAgain)
{
    ASSERT_NE(GetCryptokiLibrary()->GetFunctionList(), nullptr);
    StopCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();

    ReleaseCryptokiLibrary();
    CCryptokiLibrary* started = CCryptokiLibrary::Instance();
    EXPECT_FALSE(IsCryptokiStopping());
    ASSERT_NE(started->GetFunctionList(), nullptr);
    CK_ULONG count = 0;
    EXPECT_EQ(started->GetFunctionList()->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    StopCryptokiLibrary();
    UnloadCryptokiModule();
    DestroyCryptokiLibrary();
}

// A thread that asks for the instance while another is still loading the module waits for the
// load: it never gets an instance whose function list is not there yet.
TEST(CryptokiLibrary, PublishesTheInstanceOnlyOnceLoaded)
{
    setenv("KESTROVA_LIBRARY_PATH", (kBin + "/holding").c_str(), 1);
    setenv("KESTROVA_HOLD_TARGET", (kBin + "/libquilmora.so").c_str(), 1);
    void* control = dlopen((kBin + "/holding/libquilmora.so").c_str(), RTLD_NOW);
    ASSERT_NE(control, nullptr);
    const auto arm = reinterpret_cast<void (*)(const char*)>(dlsym(control, "HoldingModuleArm"));
    const auto waitHeld = reinterpret_cast<int (*)(int)>(dlsym(control, "HoldingModuleWaitHeld"));
    const auto release = reinterpret_cast<void (*)()>(dlsym(control, "HoldingModuleRelease"));
    ASSERT_TRUE(arm && waitHeld && release);

    arm("C_Initialize");
    auto loading = std::async(std::launch::async, [] { return CCryptokiLibrary::Instance(); });
    ASSERT_TRUE(waitHeld(20));
    auto asking = std::async(std::launch::async, [] { return CCryptokiLibrary::Instance()->GetFunctionList(); });
    EXPECT_EQ(asking.wait_for(std::chrono::seconds(2)), std::future_status::timeout)
        << "an instance was handed out while its module was still loading";
    release();
    CCryptokiLibrary* loaded = loading.get();
    const CK_FUNCTION_LIST_PTR seen = asking.get();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(loaded->GetFunctionList(), seen);
    DestroyCryptokiLibrary();
    dlclose(control);
}

// The holding module, loaded as the product's module, in front of another one, with its
// control entries.
namespace {

struct HeldModule {
    const char* name;
    bool ownModule; // the product's own module, made to take calls from several threads
};

std::ostream& operator<<(std::ostream& out, const HeldModule& module)
{
    return out << module.name;
}

class HeldCallsTest : public testing::TestWithParam<HeldModule> {
protected:
    void SetUp() override
    {
        std::string target = kBin + "/libquilmora.so";
        if (!GetParam().ownModule) {
            if (!testing_support::UseSoftHsmAsTokenModule("Held"))
                GTEST_SKIP() << "SoftHSM2 is not installed";
            target = testing_support::kSoftHsmLibrary;
        }
        setenv("KESTROVA_LIBRARY_PATH", (kBin + "/holding").c_str(), 1);
        setenv("KESTROVA_HOLD_TARGET", target.c_str(), 1);
        m_control = dlopen((kBin + "/holding/libquilmora.so").c_str(), RTLD_NOW);
        ASSERT_NE(m_control, nullptr);
        m_arm = reinterpret_cast<void (*)(const char*)>(dlsym(m_control, "HoldingModuleArm"));
        m_waitHeld = reinterpret_cast<int (*)(int)>(dlsym(m_control, "HoldingModuleWaitHeld"));
        m_release = reinterpret_cast<void (*)()>(dlsym(m_control, "HoldingModuleRelease"));
        ASSERT_TRUE(m_arm && m_waitHeld && m_release);
        m_functions = GetCryptokiLibrary()->GetFunctionList();
        ASSERT_NE(m_functions, nullptr);
    }

    void TearDown() override
    {
        if (m_release)
            m_release();
        DestroyCryptokiLibrary();
        if (m_control)
            dlclose(m_control);
    }

    CK_RV ListSlots() const
    {
        CK_ULONG count = 0;
        return m_functions->C_GetSlotList(CK_FALSE, nullptr, &count);
    }

    void* m_control = nullptr;
    void (*m_arm)(const char*) = nullptr;
    int (*m_waitHeld)(int) = nullptr;
    void (*m_release)() = nullptr;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
};

}  // namespace

// A call that a slow card holds inside a module keeps every other thread's call out of it until
// it returns: SoftHSM2 corrupts its memory under two calls at once. The product's own module
// takes them, and the second call goes in at once.
TEST_P(HeldCallsTest, OneCallAtATimeGoesIntoAModuleThatCannotTakeMore)
{
    m_arm("C_GetMechanismInfo");
    auto held = std::async(std::launch::async, [this] {
        CK_MECHANISM_INFO info {};
        return m_functions->C_GetMechanismInfo(0, CKM_RSA_PKCS, &info);
    });
    ASSERT_TRUE(m_waitHeld(20));
    auto other = std::async(std::launch::async, [this] { return ListSlots(); });
    if (GetParam().ownModule) {
        // The limit only catches a call that would wait for the held one.
        EXPECT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    } else {
        EXPECT_EQ(other.wait_for(std::chrono::seconds(2)), std::future_status::timeout)
            << "a second call went into the module while the first was still inside it";
    }
    m_release();
    held.get();
    EXPECT_EQ(other.get(), CKR_OK);
}

// A slot-event wait lasts until a token comes or goes: it holds up no other call meanwhile.
TEST_P(HeldCallsTest, ASlotEventWaitHoldsUpNoOtherCall)
{
    m_arm("C_WaitForSlotEvent");
    auto waiting = std::async(std::launch::async, [this] {
        CK_SLOT_ID slot = 0;
        return m_functions->C_WaitForSlotEvent(0, &slot, nullptr);
    });
    ASSERT_TRUE(m_waitHeld(20));
    auto other = std::async(std::launch::async, [this] { return ListSlots(); });
    // The limit only catches a call that would wait for the slot event.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(other.get(), CKR_OK);
    m_release();
    waiting.get();
}

INSTANTIATE_TEST_SUITE_P(Modules, HeldCallsTest,
                         testing::Values(HeldModule{"ProductsOwn", true}, HeldModule{"SoftHsm", false}),
                         [](const testing::TestParamInfo<HeldModule>& info) { return std::string(info.param.name); });
