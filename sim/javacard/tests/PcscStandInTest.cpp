#include <gtest/gtest.h>

#include "core/CardConnection.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenState.h"
#include "core/tests/SimTokens.h"
#include "sim/javacard/JavaCardSimState.h"

namespace {

const std::string kCards = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Java Card\\Cards";

// An unknown Java Card in "Reader A" (slot 0), with the PC/SC stand-in named in "SCardName".
class UnknownJavaCard : public SimReaderTest {
protected:
    void SetUp() override
    {
        SimReaderTest::SetUp();
        std::remove(simjc::CJavaCardSimState::FilePath().c_str());
        const std::string name = "pcscsim.dll";
        const CByteBuffer scrambled =
            ScrambleLibraryName(CByteBuffer(name.data(), name.size()), DefaultLibraryNameKey());
        // SCardName holds the library name in the form ScrambleLibraryName gives with the default
        // key.
        Seed(RegistryFile("[" + PRODUCT_KEY_32 + "]\n\"SCardName\"=hex:" + HexList(scrambled) + "\n"));
        ASSERT_EQ(RunSim("create 4A43 --unknown --model 19C10400000D0000 --insert 'Reader A'"), 0);
    }

    static TokenState StateOfSlot0()
    {
        CTokenState state;
        state.RefreshFromSlot(0);
        return state.state;
    }
};

TEST_F(UnknownJavaCard, TheStandInReportsTheAtrSetForTheReaderWhileItHoldsTheCard)
{
    ASSERT_TRUE(BindPcsc());
    CByteBuffer atr;
    EXPECT_FALSE(CCardConnection("Reader A", true).IsConnected()) << "no ATR set yet";
    ASSERT_EQ(RunSim("javacard reader 'Reader A' --atr 3B8780014B455354524F562C"), 0);
    CCardConnection connection("Reader A", true);
    ASSERT_TRUE(connection.IsConnected());
    ASSERT_TRUE(connection.GetAtr(atr));
    EXPECT_EQ(atr, CByteBuffer::FromHex(CByteBuffer("3B8780014B455354524F562C")));
    connection.Close();

    ASSERT_EQ(RunSim("remove 'Reader A'"), 0);
    EXPECT_FALSE(CCardConnection("Reader A", true).IsConnected()) << "no card in the reader";
    // "Reader B" was never given an answer-to-reset, so it is refused as well.
    EXPECT_FALSE(CCardConnection("Reader B", true).IsConnected());
}

TEST_F(UnknownJavaCard, BecomesKnownOnceItsCardTypeIsRegistered)
{
    EXPECT_EQ(StateOfSlot0(), TOKEN_STATE_PRESENT);
    Seed(RegistryFile("[" + kCards + "\\19C10400000D0000]\n\"Name\"=\"Registered\"\n"));
    EXPECT_EQ(StateOfSlot0(), TOKEN_STATE_BLANK);
}

}  // namespace
