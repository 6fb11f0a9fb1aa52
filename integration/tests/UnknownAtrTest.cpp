#include <wx/clipbrd.h>
#include <wx/textctrl.h>

#include "core/tests/PcscTestBed.h"
#include "integration/ReaderAndTaskCommands.h"
#include "integration/UnknownATRDialog.h"
#include "integration/tests/HeldCard.h"
#include "shell/FeatureRegistry.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/Readability.h"

using namespace testing_support;
using namespace app_test;

namespace {

const std::string kProduct = "[" + PRODUCT_KEY_32 + "]\n";
const std::string kCalais = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Cryptography\\Calais\\SmartCards]\n";

wxString ClipboardText()
{
    wxTextDataObject data;
    if (!wxTheClipboard->Open())
        return "(clipboard not opened)";
    const bool read = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return read ? data.GetText() : "(no text)";
}

class UnknownAtrDialogTest : public GuiTest {};

TEST_F(UnknownAtrDialogTest, CopiesTheReportReadingTheVersionAtEachCopy)
{
    CUnknownATRDialog dialog(nullptr, "3B021450", "Kestrova CSP Version 1.0");
    EXPECT_EQ(dialog.GetTitle(), "Unknown ATR");
    auto* copy = FindControl<wxButton>(&dialog, ID_COPY_ATR);
    auto* close = FindControl<wxButton>(&dialog, wxID_OK);
    ASSERT_TRUE(copy && close);
    EXPECT_EQ(copy->GetLabel(), "Co&py to Clipboard");
    EXPECT_EQ(close->GetLabel(), "&Close");
    std::vector<wxString> fields;
    wxTextCtrl* explanation = nullptr;
    for (wxTextCtrl* field : FindControls<wxTextCtrl>(&dialog)) {
        fields.push_back(field->GetValue());
        if (field->IsMultiLine())
            explanation = field;
    }
    EXPECT_NE(std::find(fields.begin(), fields.end(), "3B021450"), fields.end());
    ASSERT_TRUE(explanation);
    EXPECT_TRUE(explanation->GetValue().StartsWith(
        "This card's answer to reset (ATR) matches no card type of the smart-card list"));
    // It names the button as the button reads.
    EXPECT_TRUE(explanation->GetValue().Contains("\"" + copy->GetLabelText() + "\"")) << explanation->GetValue();

    RunModal(dialog, [&] {
        // The explanation is read whole once the toolkit has laid its text out.
        EXPECT_TRUE(RunEventLoopUntil([&] { return explanation->GetScrollRange(wxVERTICAL) > 0; }));
        EXPECT_EQ(ScrolledTexts(&dialog), std::vector<std::string>());
        Click(copy);
        EXPECT_EQ(ClipboardText(), "CSP    : Kestrova CSP Version 1.0\r\nATR    : 3B021450\r\nVERSION: ");
        SeedMachineHive(kProduct + "\"ProductVersion\"=\"2.0.7\"\n");
        Click(copy);
        EXPECT_EQ(ClipboardText(), "CSP    : Kestrova CSP Version 1.0\r\nATR    : 3B021450\r\nVERSION: 2.0.7");
        Click(close);
    });
}

// The program on the simulated module, whose token sits in the test bed's reader: the slot's
// description names the PC/SC reader where the card with the chosen ATR is.
class AtrCheckTest : public GuiTest {
protected:
    void SetUp() override
    {
        if (!bed.Available())
            GTEST_SKIP() << bed.Problem();
        CFeatureRegistry::Instance().Clear();
        RegisterReaderAndTaskCommands(CFeatureRegistry::Instance());
        Sim("add-reader '" + bed.ReaderName() + "'");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert '" + bed.ReaderName() + "'");
        ASSERT_TRUE(bed.InsertCard(kAtr));
    }

    void TearDown() override
    {
        bed.RemoveCard();
        CFeatureRegistry::Instance().Clear();
    }

    bool ShowsAlice()
    {
        return RunEventLoopUntil([&] { return HasRow(TokenList(app), "Alice", "operational"); });
    }

    const std::vector<unsigned char> kAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03};
    CPcscTestBed& bed = CPcscTestBed::Shared();
    TrevaloUnderTest app;
};

TEST_F(AtrCheckTest, AnUnknownCardShowsOneDialogWhateverEventsFollow)
{
    SeedMachineHive(kCalais + kProduct + "\"Rebrand\"=dword:00000000\n\"ProductVersion\"=\"2.0\"\n");
    ASSERT_TRUE(app->OnInit());
    int shown = 0;
    const DriveDialog<CUnknownATRDialog> report([&](CUnknownATRDialog& dialog) {
        ++shown;
        if (shown > 1) {
            ADD_FAILURE() << "a second dialog while the first is open";
        } else {
            // Two more change events for the slot while the dialog is open.
            app->GetTokenMonitor()->RefreshSlot(0);
            app->GetTokenMonitor()->RefreshSlot(0);
            ProcessPendingEvents();
            EXPECT_EQ(shown, 1);
            Click(FindControl<wxButton>(&dialog, ID_COPY_ATR));
            EXPECT_EQ(ClipboardText(), "CSP    : Kestrova CSP Version 1.0\r\nATR    : 3B8F8001804F0CA0000003\r\nVERSION: 2.0");
        }
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    // The check runs once the window is ready; the monitor's first reads of the token may come
    // before that, or after the dialog closed (a later dialog for the same card is allowed).
    const auto run = [&] {
        ASSERT_TRUE(ShowsAlice());
        if (shown == 0)
            app->GetTokenMonitor()->RefreshSlot(0);
        EXPECT_TRUE(RunEventLoopUntil([&] { return shown > 0; }));
        ProcessPendingEvents();
    };
    wxTEST_DIALOG(run(), report, report.Optional());
    CloseAndExit(app);
}

// Another program holds the card in a transaction as the token comes: its ATR is read with the
// window answering, and the dialog comes once the transaction has ended.
TEST_F(AtrCheckTest, TheAtrIsReadWithTheWindowAnsweringWhileAnotherProgramHoldsTheCard)
{
    SeedMachineHive(kCalais);
    HeldCard held(bed.ReaderName());
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(app->OnInit());
    int shown = 0;
    const DriveDialog<CUnknownATRDialog> report([&](CUnknownATRDialog& dialog) {
        ++shown;
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    wxTEST_DIALOG(EXPECT_TRUE(RunEventLoopUntil([&] { return shown > 0; })), report);
    EXPECT_TRUE(held.ReleasedByTheTimer());
    CloseAndExit(app);
}

TEST_F(AtrCheckTest, ARegisteredCardShowsNothing)
{
    SeedMachineHive(kCalais.substr(0, kCalais.size() - 2) + "\\Known card]\n\"ATR\"=hex:3b,8f,80,01,80,4f,0c,a0,00,00,00\n"
                    "\"ATRMask\"=hex:ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,00\n");
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(ShowsAlice());
    app->GetTokenMonitor()->RefreshSlot(0);
    ProcessPendingEvents();
    CloseAndExit(app);
}

TEST_F(AtrCheckTest, NoSmartCardListShowsNothing)
{
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(ShowsAlice());
    app->GetTokenMonitor()->RefreshSlot(0);
    ProcessPendingEvents();
    CloseAndExit(app);
}

}  // namespace
