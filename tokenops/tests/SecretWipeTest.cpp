// A typed PIN never stays behind in freed memory: every block the program frees while a PIN
// operation runs is searched for the code, in the wide characters that texts hold.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <malloc.h>
#include <new>

#include "tokenops/tests/PinOperationsFixture.h"

namespace {

// Set only between Watch and StopWatching, so frees outside a PIN operation are not searched;
// atomic because any thread that frees a block reads it.
std::atomic<bool> g_scanning {false};
std::atomic<int> g_leftBehind {0};
// Only the first 31 entries are ever written, so the zero-initialised last entry always ends the
// string for wcslen.
wchar_t g_secret[32];
size_t g_secretBytes = 0;

void Scan(void* block)
{
    // The whole usable size is searched, which can exceed the requested size, so leftover bytes at
    // the end of a block are checked too.
    if (memmem(block, malloc_usable_size(block), g_secret, g_secretBytes))
        ++g_leftBehind;
}

}  // namespace

// Replacing the global delete sends every delete in the program through Scan before the memory is
// released.
void operator delete(void* block) noexcept
{
    if (block && g_scanning)
        Scan(block);
    std::free(block);
}

// The sized and array forms forward here, so every way of deleting is searched.
void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

using namespace pin_test;

namespace {

class SecretWipeTest : public PinOperationsTest {
protected:
    // From now on every freed block is searched for the code.
    static void Watch(const wchar_t* code)
    {
        std::wcsncpy(g_secret, code, 31);
        // The terminator is not counted: "86420975" is 8 wide characters, 32 bytes where wchar_t
        // has 4.
        g_secretBytes = std::wcslen(g_secret) * sizeof(wchar_t);
        g_leftBehind = 0;
        // Switched on last, after the secret and its length are in place.
        g_scanning = true;
    }
    static int StopWatching()
    {
        g_scanning = false;
        return g_leftBehind;
    }
};

TEST_F(SecretWipeTest, TheChangedPinLeavesNoCopyInFreedMemory)
{
    Start("--puk 12345678 --pin 1234");
    auto codes = ExpectDialog<CChangePinDialog>([](CChangePinDialog& dialog) {
        const auto fields = FindControls<CSecureTextControl>(&dialog);
        fields[0]->SetValue("1234");
        fields[1]->SetValue("86420975");
        fields[2]->SetValue("86420975");
        // Watching starts once the fields hold the codes, so the dialog's teardown and the change
        // itself are both searched.
        Watch(L"86420975");
        return wxID_OK;
    });
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN), codes, Box("Information", "Your PIN was successfully changed!"));
    EXPECT_EQ(StopWatching(), 0);
    EXPECT_TRUE(ToolLogsIn("86420975"));
    CloseAndExit(app);
}

TEST_F(SecretWipeTest, TheLoginPinLeavesNoCopyInFreedMemory)
{
    Start("--puk 12345678 --pin 97531864");
    auto pin = ExpectDialog<CPinEntryDialog>([](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("97531864");
        Watch(L"97531864");
        return wxID_OK;
    });
    // The timeout change asks for the PIN to log in; the slider is left as it is.
    wxTEST_DIALOG(Run(ID_CMD_CHANGE_PIN_TIMEOUT), Timeout([](wxSlider*, wxCheckBox*) {}), pin,
                  Box("Information", "Your PIN timeout was successfully changed!"));
    EXPECT_EQ(StopWatching(), 0);
    CloseAndExit(app);
}

}  // namespace
