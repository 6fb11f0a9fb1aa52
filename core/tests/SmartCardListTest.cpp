/*
 * Tests the smart-card list read from the Calais SmartCards key of the 32-bit view, and the ATR
 * logic built on it. It covers how an entry's ATR and mask match a card's ATR, how an ATR is
 * written as text, which card types the list keeps, which match wins, and how the product's CSP
 * name is formed. A fixture pairs a test-bed PC/SC reader with a simulated token in a reader of
 * the same name. It then checks ATR reading, lookup by slot, and the search for an ATR that no
 * entry matches.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "core/SmartCardList.h"
#include "core/tests/PcscTestBed.h"
#include "core/tests/SimTokens.h"

namespace {

const std::string CALAIS_32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Cryptography\\Calais\\SmartCards";

CByteBuffer Bytes(std::initializer_list<unsigned char> bytes)
{
    return CByteBuffer(std::data(bytes), bytes.size());
}

// Only the ATR and the mask take part in matching, so the other fields are left empty.
CRegisteredCard Entry(const CByteBuffer& atr, const CByteBuffer& mask)
{
    CRegisteredCard card;
    card.atr = atr;
    card.atrMask = mask;
    return card;
}

// A card type's key in a registry file; a missing mask or provider is left out.
std::string CardType(const std::string& name, const std::string& atr, const std::string& mask,
                     const std::string& provider = "")
{
    std::string text = "[" + CALAIS_32 + "\\" + name + "]\n\"ATR\"=hex:" + atr + "\n";
    if (!mask.empty())
        text += "\"ATRMask\"=hex:" + mask + "\n";
    if (!provider.empty())
        text += "\"Crypto Provider\"=\"" + provider + "\"\n";
    return text + "\n";
}

struct MatchCase {
    const char* what;
    CByteBuffer entryAtr;
    CByteBuffer mask;
    CByteBuffer cardAtr;
    bool matches;
};

TEST(AtrMatches, FollowsTheComparisonRules)
{
    const CByteBuffer atr = Bytes({0x3B, 0x02, 0x14, 0x50});
    // Card and entry ATR must be of equal length. A mask of another length, an empty one included,
    // allows only an exact match. A mask of the same length compares only its set bits: with F0 on
    // the last byte, 0x5F & 0xF0 = 0x50 = 0x50 & 0xF0 matches, while 0x15 against 0x14 under FF
    // does not.
    const MatchCase cases[] = {
        {"identical, mask of another length", atr, Bytes({0xFF}), atr, true},
        {"identical, no mask bytes", atr, CByteBuffer(), atr, true},
        {"card ATR longer", atr, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x3B, 0x02, 0x14, 0x50, 0x00}), false},
        {"card ATR shorter, zero mask", atr, Bytes({0, 0, 0, 0}), Bytes({0x3B, 0x02, 0x14}), false},
        {"mask of another length allows only the exact match", atr, Bytes({0xFF, 0xFF, 0xFF}),
         Bytes({0x3B, 0x02, 0x14, 0x51}), false},
        {"all-zero mask matches any ATR of that length", atr, Bytes({0, 0, 0, 0}), Bytes({0x11, 0x22, 0x33, 0x44}),
         true},
        {"masked bytes may differ", atr, Bytes({0xFF, 0xFF, 0xFF, 0xF0}), Bytes({0x3B, 0x02, 0x14, 0x5F}), true},
        {"unmasked byte differs", atr, Bytes({0xFF, 0xFF, 0xFF, 0xF0}), Bytes({0x3B, 0x02, 0x15, 0x50}), false},
    };
    for (const MatchCase& test : cases)
        EXPECT_EQ(AtrMatches(Entry(test.entryAtr, test.mask), test.cardAtr), test.matches) << test.what;
}

TEST(AtrText, IsUpperCaseHexWithoutSeparators)
{
    EXPECT_EQ(AtrText(Bytes({0x3B, 0x02, 0x14, 0x50})), "3B021450");
    EXPECT_EQ(AtrText(Bytes({0xab, 0x0c})), "AB0C");
    EXPECT_EQ(AtrText(CByteBuffer()), "");
}

class SmartCardList : public registry_test::RegistryTest {};

TEST_F(SmartCardList, ReadsTypesInRegistryOrderAndLeavesOutIncompleteOnes)
{
    // The type with a 257-byte ATR and the type without a mask are both left out, leaving two
    // entries.
    const std::string longAtr = HexList(CByteBuffer().Fill(257, 0x3B));
    Seed(RegistryFile(CardType("Zeta", "3b,01", "ff,ff", "Zeta CSP") + CardType("alpha", "3b,02", "ff,00") +
                      CardType("Beta no mask", "3b,03", "") + CardType("Gamma long", longAtr, "ff")));
    std::vector<CRegisteredCard> cards;
    ASSERT_TRUE(ReadSmartCardList(true, cards));
    ASSERT_EQ(cards.size(), 2u);
    // "alpha" comes before "Zeta", the reverse of a plain byte comparison. A type without a
    // provider gets "-".
    EXPECT_EQ(cards[0].cardName, "alpha");
    EXPECT_EQ(cards[0].cspName, "-");
    EXPECT_EQ(cards[0].atr, Bytes({0x3B, 0x02}));
    EXPECT_EQ(cards[0].atrMask, Bytes({0xFF, 0x00}));
    EXPECT_EQ(cards[1].cardName, "Zeta");
    EXPECT_EQ(cards[1].cspName, "Zeta CSP");

    // With false, names and providers stay empty, and the vector from the earlier call is replaced
    // rather than added to.
    ASSERT_TRUE(ReadSmartCardList(false, cards));
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].cardName, "");
    EXPECT_EQ(cards[1].cspName, "");
}

TEST_F(SmartCardList, MissingKeyFailsAndAnEmptyOneGivesNoTypes)
{
    std::vector<CRegisteredCard> cards;
    // With no list key the read fails, while an empty key gives an empty list.
    EXPECT_FALSE(ReadSmartCardList(true, cards));
    Seed(RegistryFile("[" + CALAIS_32 + "]\n"));
    EXPECT_TRUE(ReadSmartCardList(true, cards));
    EXPECT_TRUE(cards.empty());
}

TEST_F(SmartCardList, FirstMatchingTypeWins)
{
    // "B any" is written first and also matches, but "A exact" comes first in registry order and
    // wins.
    Seed(RegistryFile(CardType("B any", "3b,02,14,50", "00,00,00,00", "Second") +
                      CardType("A exact", "3b,02,14,50", "ff,ff,ff,ff", "First")));
    std::vector<CRegisteredCard> cards;
    ASSERT_TRUE(ReadSmartCardList(true, cards));
    const CRegisteredCard* found = FindRegisteredCard(cards, Bytes({0x3B, 0x02, 0x14, 0x50}));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->cardName, "A exact");
    // A card ATR of another length matches neither type.
    EXPECT_EQ(FindRegisteredCard(cards, Bytes({0x3B, 0x02})), nullptr);
}

struct CspCase {
    const char* values;
    const char* csp;
};

TEST_F(SmartCardList, ProductCspNameFollowsTheRebrandSwitch)
{
    // Without values the product name is empty, leaving only the suffix. Rebrand 0 gives a fixed
    // name whatever the product name, and Rebrand 1 puts the product name before the suffix.
    const CspCase cases[] = {
        {"", " Cryptographic Service Provider"},
        {"\"Rebrand\"=dword:00000000\n\"ProductName\"=\"Acme\"\n", "Kestrova CSP Version 1.0"},
        {"\"Rebrand\"=dword:00000001\n\"ProductName\"=\"Acme\"\n", "Acme Cryptographic Service Provider"},
    };
    for (const CspCase& test : cases) {
        // Each case starts from empty hives so that earlier values do not carry over.
        RemoveHives();
        Seed(RegistryFile("[" + PRODUCT_KEY_32 + "]\n" + test.values));
        EXPECT_EQ(ProductCspName(), test.csp) << test.values;
    }
}

// The card in the test bed's reader, which the simulated module also reports as a slot with a
// token, so that the slot's description leads to the PC/SC reader.
class CardInReader : public SmartCardList {
protected:
    void SetUp() override
    {
        SmartCardList::SetUp();
        // Skips rather than fails when no PC/SC test bed can be used.
        if (!bed.Available())
            GTEST_SKIP() << bed.Problem();
        ASSERT_EQ(RunSim("clear"), 0);
        // The simulated reader takes the test-bed reader's name, so slot 0 with the token leads to
        // the PC/SC reader that holds the card.
        ASSERT_EQ(RunSim("add-reader '" + bed.ReaderName() + "'"), 0);
        ASSERT_EQ(RunSim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert '" + bed.ReaderName() + "'"), 0);
        ASSERT_TRUE(bed.InsertCard(kAtr));
    }

    void TearDown() override
    {
        bed.RemoveCard();
        SmartCardList::TearDown();
    }

    wxString Reader() const { return wxString::FromUTF8(bed.ReaderName()); }

    // What OpenSC's tool reads from the same reader, as upper-case hexadecimal.
    std::string AtrSeenByOpenSc() const
    {
        const std::string command = "opensc-tool --reader '" + bed.ReaderName() + "' --atr 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string text;
        char chunk[256];
        while (pipe && fgets(chunk, sizeof chunk, pipe.get()))
            text += chunk;
        std::string hex;
        // Only hex digits are kept, in upper case, so separators and spacing in the tool's output
        // drop out.
        for (char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c)))
                hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return hex;
    }

    const std::vector<unsigned char> kAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03};
    CPcscTestBed& bed = CPcscTestBed::Shared();
};

TEST_F(CardInReader, TheAtrIsReadThroughTheSlotsReader)
{
    CByteBuffer atr;
    ASSERT_TRUE(ReadCardAtr(wxString::FromUTF8(bed.ReaderName()), atr));
    EXPECT_EQ(atr, CByteBuffer(kAtr.data(), kAtr.size()));
    EXPECT_EQ(AtrSeenByOpenSc(), AtrText(atr).ToStdString());
}

TEST_F(CardInReader, LookupGivesTheFirstMatchingTypeOrWhyThereIsNone)
{
    wxString name;
    LookupCalaisCard(0, name);
    EXPECT_EQ(name, "unknown: its ATR is not in the smart-card list");

    // The mask's last byte is 00, so kAtr's final 0x03 may differ from the entry's 0x00 and
    // "Masked" matches. "Other" has a shorter ATR.
    Seed(RegistryFile(CardType("Masked", "3b,8f,80,01,80,4f,0c,a0,00,00,00", "ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,00") +
                      CardType("Other", "3b,02", "ff,ff", "Other CSP")));
    LookupCalaisCard(0, name);
    EXPECT_EQ(name, "Masked");

    // There is no slot 7, so no ATR can be read.
    LookupCalaisCard(7, name);
    EXPECT_EQ(name, "unknown: the card's ATR cannot be read");
}

// What the unknown-card check finds: the list is read first, and without it nothing is.
bool FindWithTheList(const wxString& reader, CByteBuffer& atr)
{
    std::vector<CRegisteredCard> cards;
    // No card is checked when the list cannot be read.
    return ReadSmartCardList(false, cards) && FindUnregisteredAtr(cards, reader, atr);
}

TEST_F(CardInReader, AnUnregisteredAtrIsFoundOnlyWhenTheListCanBeRead)
{
    CByteBuffer atr;
    EXPECT_FALSE(FindWithTheList(Reader(), atr)) << "no list key: nothing to report";
    Seed(RegistryFile("[" + CALAIS_32 + "]\n"));
    EXPECT_FALSE(FindWithTheList(wxString(), atr)) << "no reader: nothing to report";
    ASSERT_TRUE(FindWithTheList(Reader(), atr));
    EXPECT_EQ(atr, CByteBuffer(kAtr.data(), kAtr.size()));
    Seed(RegistryFile(CardType("Known", HexList(atr), "")));
    // A type without a mask is dropped from the list, so the card's ATR still counts as
    // unregistered.
    EXPECT_TRUE(FindWithTheList(Reader(), atr)) << "a type without a mask takes no part";
    Seed(RegistryFile(CardType("Known", HexList(atr), "00")));
    // The one-byte mask 00 is of another length, so it matches the exact ATR, which is now
    // registered.
    EXPECT_FALSE(FindWithTheList(Reader(), atr));
}

TEST_F(CardInReader, ThePcscLiteMaximumOf33BytesIsAccepted)
{
    // 33 bytes, the longest ATR that PC/SC-lite allows, must still be read whole.
    const std::vector<unsigned char> longAtr(33, 0x3B);
    bed.RemoveCard();
    ASSERT_TRUE(bed.InsertCard(longAtr));
    Seed(RegistryFile("[" + CALAIS_32 + "]\n"));
    CByteBuffer atr;
    ASSERT_TRUE(FindWithTheList(Reader(), atr));
    EXPECT_EQ(atr.GetSize(), 33u);
}

}  // namespace
