#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "core/CryptokiLibrary.h"
#include "testing/TempRoots.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = KESTROVA_BIN_DIR;

// Answers the fatal message box at once and reports what it said on standard error,
// where the death test looks for it.
class ReportingHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        std::cerr << dialog->GetTitle() << ": " << (box ? box->GetMessage() : wxString()) << std::endl;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// A folder searched before the program's own, holding the given library as quilmora.dll.
void ProvideModule(const std::string& library)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/modules";
    fs::create_directories(folder);
    fs::copy_file(kBin + "/" + library, folder + "/libquilmora.so", fs::copy_options::overwrite_existing);
    setenv("KESTROVA_LIBRARY_PATH", folder.c_str(), 1);
}

[[noreturn]] void StartUpWithHook()
{
    ReportingHook hook;
    hook.Register();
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
    const std::pair<const char*, const char*> cases[] = {
        {"libkestrovaprobe.so", "Fatal error: Unable to load quilmora.dll"},
        {"libkestrovafailingcryptoki.so", "Fatal error: Unable to initialise quilmora.dll \\(0x05\\)"},
    };
    for (const auto& [library, message] : cases) {
        SCOPED_TRACE(library);
        ProvideModule(library);
        EXPECT_EXIT(StartUpWithHook(), testing::ExitedWithCode(1), message);
    }
}
