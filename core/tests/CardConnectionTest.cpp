/*
 * Tests CCardConnection against the shared PC/SC test bed, which inserts and removes simulated
 * cards with chosen ATRs, and tests BindPcsc's choice of library from seeded registry data. Each
 * fixture test runs RegistryTest's setup first, then skips when the bed is unavailable, and its
 * teardown takes out any card before the registry is restored. Connection tests open shared or
 * exclusive connections, read the ATR and check result codes. Binding tests seed a scrambled
 * library name and check whether BindPcsc reports a binding or leaves the linked functions in use,
 * after which a connection must still work.
 */
#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include "core/CardConnection.h"
#include "core/tests/PcscTestBed.h"
#include "core/tests/RegistrySeed.h"

namespace {

// The 19-byte ATR most tests insert; GetAtr must return it byte for byte.
const std::vector<unsigned char> ATR19 = {0x3B, 0xFE, 0x18, 0x00, 0x00, 0x81, 0x31, 0xFE, 0x45, 0x80,
                                          0x31, 0x81, 0x54, 0x48, 0x53, 0x4D, 0x31, 0x73, 0x80};

class CardConnection : public registry_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        if (!bed.Available())
            GTEST_SKIP() << bed.Problem();
    }

    void TearDown() override
    {
        // The bed is shared by every test in the process, so a card left here would still be in
        // the reader for the next test; the no-card case relies on this removal.
        bed.RemoveCard();
        RegistryTest::TearDown();
    }

    // CCardConnection takes a wxString, while the bed gives the reader name as UTF-8.
    wxString Reader() const { return wxString::FromUTF8(bed.ReaderName()); }

    // The binding is made once per process, so each binding test needs a process of its own, as
    // CTest runs them. The library name is stored scrambled; the key can be replaced beside it.
    static void SeedLibraryName(const std::string& name, const CByteBuffer& key, bool storeKey)
    {
        const CByteBuffer scrambled = ScrambleLibraryName(CByteBuffer(name.c_str()), key);
        // Registry-file text: a section for the product key with SCardName as a hex list of the
        // scrambled bytes; the key value is added only when storeKey is set.
        std::string text = "[" + PRODUCT_KEY_32 + "]\n\"SCardName\"=hex:" + HexList(scrambled) + "\n";
        if (storeKey)
            text += "\"SCardNameKey\"=hex:" + HexList(key) + "\n";
        Seed(RegistryFile(text));
    }

    // One bed for the whole process, returned by Shared.
    CPcscTestBed& bed = CPcscTestBed::Shared();
};

TEST_F(CardConnection, ReadsTheAtrSharedAndExclusive)
{
    ASSERT_TRUE(bed.InsertCard(ATR19));
    // The same ATR read must work in both share modes, each time on a fresh connection.
    for (const bool shared : {true, false}) {
        CCardConnection connection(Reader(), shared);
        ASSERT_TRUE(connection.IsConnected()) << std::hex << connection.GetLastResult();
        CByteBuffer atr;
        ASSERT_TRUE(connection.GetAtr(atr));
        EXPECT_EQ(atr, CByteBuffer(ATR19.data(), ATR19.size()));
        connection.Close();
        EXPECT_FALSE(connection.IsConnected());
    }
}

TEST_F(CardConnection, ExclusiveConnectionKeepsOthersOut)
{
    ASSERT_TRUE(bed.InsertCard(ATR19));
    CCardConnection exclusive(Reader(), false);
    ASSERT_TRUE(exclusive.IsConnected());
    CCardConnection second(Reader(), true);
    EXPECT_FALSE(second.IsConnected());
    // The shared attempt fails while the exclusive connection is open; once that is closed, a
    // third connection succeeds, so Close releases the card.
    EXPECT_EQ(second.GetLastResult(), static_cast<LONG>(SCARD_E_SHARING_VIOLATION));
    exclusive.Close();
    CCardConnection third(Reader(), true);
    EXPECT_TRUE(third.IsConnected());
}

TEST_F(CardConnection, FailsWithoutACardOrForAnUnknownReader)
{
    const struct {
        wxString reader;
        LONG result;
    } cases[] = {{Reader(), static_cast<LONG>(SCARD_E_NO_SMARTCARD)},
                 {"No Such Reader 00 00", static_cast<LONG>(SCARD_E_UNKNOWN_READER)}};
    for (const auto& c : cases) {
        CCardConnection connection(c.reader, true);
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_EQ(connection.GetLastResult(), c.result) << c.reader;
        // A pre-filled buffer shows that a failed GetAtr leaves its output as it was.
        CByteBuffer atr = CByteBuffer("kept");
        EXPECT_FALSE(connection.GetAtr(atr));
        EXPECT_EQ(atr, CByteBuffer("kept"));
        connection.Close();
    }
}

TEST_F(CardConnection, ReadsAnAtrOfThe33BytesPcscLiteAllows)
{
    // 33 bytes, each 0x3B: the largest ATR the test expects to be read whole.
    std::vector<unsigned char> atr(33, 0x3B);
    ASSERT_TRUE(bed.InsertCard(atr));
    CCardConnection connection(Reader(), true);
    ASSERT_TRUE(connection.IsConnected());
    CByteBuffer read;
    ASSERT_TRUE(connection.GetAtr(read));
    EXPECT_EQ(read, CByteBuffer(atr.data(), atr.size()));
}

TEST_F(CardConnection, BindsTheSystemLibraryWithoutAName)
{
    // With no name seeded, BindPcsc reports success and a connection still works afterwards.
    EXPECT_TRUE(BindPcsc());
    ASSERT_TRUE(bed.InsertCard(ATR19));
    EXPECT_TRUE(CCardConnection(Reader(), true).IsConnected());
}

TEST_F(CardConnection, BindsTheNamedLibrary)
{
    // The default key is used for scrambling but not stored, so the default must be used to
    // unscramble too.
    SeedLibraryName("winscard.dll", DefaultLibraryNameKey(), false);
    EXPECT_TRUE(BindPcsc());
}

TEST_F(CardConnection, BindsTheNamedLibraryWithAKeyFromTheRegistry)
{
    const unsigned char key[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    SeedLibraryName("winscard.dll", CByteBuffer(key, sizeof key), true);
    EXPECT_TRUE(BindPcsc());
}

class PcscFallback : public CardConnection, public testing::WithParamInterface<const char*> {};

TEST_P(PcscFallback, UsesTheLinkedFunctions)
{
    SeedLibraryName(GetParam(), DefaultLibraryNameKey(), false);
    // Binding fails for these names, yet connecting and reading the ATR still succeed.
    EXPECT_FALSE(BindPcsc());
    ASSERT_TRUE(bed.InsertCard(ATR19));
    CCardConnection connection(Reader(), true);
    ASSERT_TRUE(connection.IsConnected());
    CByteBuffer atr;
    EXPECT_TRUE(connection.GetAtr(atr));
}

// A library that does not exist, and one that lacks one of the five functions.
INSTANTIATE_TEST_SUITE_P(Libraries, PcscFallback, testing::Values("nosuchpcsc.dll", "partialpcsc.dll"));

}  // namespace
