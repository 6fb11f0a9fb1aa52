/*
 * Tests the registry key wrapper on hives seeded from registry-file text. It covers subkey walks
 * with FirstSubkey and NextSubkey, readers that take a value's bytes whatever its type, string
 * writes, and handles that share one open key. A handle tests false when no key could be opened.
 */
#include <sys/stat.h>

#include "core/ByteBuffer.h"
#include "core/RegistryKey.h"
#include "testing/RegistryFixture.h"

using Regwrapper::CRegistryKey;
using Regwrapper::CRegistryKeyHandle;
using registry_test::RegistryTest;

namespace {

class RegistryKey : public RegistryTest {
protected:
    // Collects GetPath of each subkey until NextSubkey gives a handle with no key. The same access
    // goes to both calls, so a subkey that cannot be opened that way is left out.
    static std::vector<wxString> Walk(CRegistryKey& parent, uint32_t access)
    {
        std::vector<wxString> paths;
        for (CRegistryKeyHandle key = parent.FirstSubkey(access); key; key = parent.NextSubkey(access))
            paths.push_back(key->GetPath());
        return paths;
    }
};

TEST_F(RegistryKey, WalksSubkeysInOrderUntilAHandleWithoutKey)
{
    // The keys are seeded under WOW6432Node in the order zeta, Alpha, beta, but opened without
    // that part, which reaches the 32-bit view. GetPath reports the path as it was asked.
    Seed("REGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Cards\\zeta]\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Cards\\Alpha\\Deeper]\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Cards\\beta]\n");
    CRegistryKeyHandle cards =
        CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Cards", KEY_READ);
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->GetPath(), "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Cards");
    // Only direct children are listed, so Deeper is absent, and the order differs from the seeding
    // order.
    EXPECT_EQ(Walk(*cards, KEY_READ), (std::vector<wxString>{"Alpha", "beta", "zeta"}));
    // Past the end, NextSubkey keeps giving an empty handle rather than starting over.
    EXPECT_FALSE(cards->NextSubkey(KEY_READ));
    EXPECT_FALSE(cards->NextSubkey(KEY_READ));

    // FirstSubkey restarts the walk, so it gives Alpha again after the walk has ended.
    CRegistryKeyHandle alpha = cards->FirstSubkey(KEY_READ);
    ASSERT_TRUE(alpha);
    CRegistryKeyHandle deeper = alpha->FirstSubkey(KEY_READ);
    ASSERT_TRUE(deeper);
    EXPECT_FALSE(deeper->FirstSubkey(KEY_READ));
    EXPECT_FALSE(CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", KEY_READ));
}

// A subkey that exists but cannot be opened with the access asked for does not end the walk.
TEST_F(RegistryKey, WalkPassesOverASubkeyThatCannotBeOpened)
{
    Seed("REGEDIT4\n[HKEY_USERS\\.DEFAULT\\Software]\n[HKEY_CURRENT_USER\\Software]\n");
    // A read-only default hive file lets .DEFAULT open for reading but not with KEY_ALL_ACCESS.
    ASSERT_EQ(chmod(registry_test::DefaultHiveFile().c_str(), 0444), 0);
    CRegistryKeyHandle users = CRegistryKey::OpenSubkey(HKEY_USERS, "", KEY_READ);
    ASSERT_TRUE(users);
    std::wstring user;
    ASSERT_TRUE(platform::WideFromUtf8(platform::UserName(), user));
    EXPECT_EQ(Walk(*users, KEY_READ), (std::vector<wxString>{".DEFAULT", user}));
    // With full access .DEFAULT is passed over, and the walk goes on to the user's key instead of
    // stopping.
    EXPECT_EQ(Walk(*users, KEY_ALL_ACCESS), (std::vector<wxString>{user}));
}

TEST_F(RegistryKey, ReadersTakeAnyTypeByItsBytes)
{
    Seed("Windows Registry Editor Version 5.00\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\R]\n"
         "\"Two\"=hex:34,12\n"
         "\"Eight\"=hex(b):01,00,00,00,00,00,00,00\n"
         "\"Dword\"=dword:00000708\n"
         "\"Text\"=\"Trevalo\"\n"
         "\"Empty\"=\"\"\n"
         "\"NoBytes\"=hex(1):\n"
         "\"Cut\"=hex(1):41,00,00,00,42,00,00,00\n"
         "\"Unterminated\"=hex(1):41,00,42,00\n");
    CRegistryKeyHandle key = CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\R", KEY_READ);
    ASSERT_TRUE(key);

    uint32_t number = 0xAABBCCDD;
    // The two bytes 34,12 replace only the low half of the little-endian number and leave the
    // rest: 0xAABBCCDD becomes 0xAABB1234.
    EXPECT_TRUE(key->ReadDword("Two", number));
    EXPECT_EQ(number, 0xAABB1234u);
    // Eight bytes do not fit a 32-bit number, so the read fails.
    EXPECT_FALSE(key->ReadDword("Eight", number));
    EXPECT_TRUE(key->ReadDword("Dword", number));
    EXPECT_EQ(number, 1800u);
    EXPECT_FALSE(key->ReadDword("Missing", number));

    const struct {
        const char* name;
        bool found;
        const char* text;
    } strings[] = {
        {"Text", true, "Trevalo"}, {"Empty", true, ""},   {"NoBytes", true, ""},
        {"Cut", true, "A"},        {"Unterminated", true, "AB"}, {"Missing", false, "unchanged"},
    };
    // hex(1) holds UTF-16 text. "Cut" stops at its first 00,00 unit, "Unterminated" still gives
    // "AB", "NoBytes" is found and empty, and a missing value leaves the text untouched.
    for (const auto& s : strings) {
        wxString text = "unchanged";
        EXPECT_EQ(key->ReadString(s.name, text), s.found) << s.name;
        EXPECT_EQ(text, s.text) << s.name;
    }

    CByteBuffer bytes;
    // These are the raw string bytes: the seven UTF-16 units of "Trevalo" plus a terminator, 8 × 2
    // = 16 bytes, starting with the low byte of 'T'.
    EXPECT_TRUE(key->ReadBinary("Text", bytes));
    EXPECT_EQ(bytes.GetSize(), 16u);
    EXPECT_EQ(bytes.Data()[0], 'T');
    EXPECT_FALSE(key->ReadBinary("Missing", bytes));
}

// A byte of the hive that is not UTF-8 stays in the hive as it is and reads as U+FFFD; the
// text around it reads as the UTF-8 it is.
TEST_F(RegistryKey, StrayByteReadsAsReplacementCharacter)
{
    // The literal is split after \xA2 because a hex escape would also swallow the following 'c',
    // itself a hex digit. C3 A2 and C3 A8 are UTF-8 pairs; E9 stands alone.
    Seed("Windows Registry Editor Version 5.00\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\R]\n"
         "\"Task\"=\"T\xC3\xA2" "che \xE9l\xC3\xA8ve\"\n");
    CRegistryKeyHandle key = CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\R", KEY_READ);
    ASSERT_TRUE(key);
    wxString text;
    EXPECT_TRUE(key->ReadString("Task", text));
    EXPECT_EQ(text, wxString(L"T\u00e2che \uFFFDl\u00e8ve"));
}

TEST_F(RegistryKey, WriteStringStoresTheTerminator)
{
    Seed("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Holvenar\\Kestrova\\2.0\\Windows]\n");
    CRegistryKeyHandle key = CRegistryKey::OpenSubkey(HKEY_CURRENT_USER, "Software\\Holvenar\\Kestrova\\2.0\\Windows",
                                                      KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    // The stored size counts UTF-16 units with the terminator: "" takes 2 bytes, "Varnholt" takes
    // (8 + 1) × 2 = 18, and "été" takes (3 + 1) × 2 = 8 although it is five bytes in UTF-8.
    const struct {
        const char* name;
        wxString text;
        uint32_t size;
    } cases[] = {{"Empty", "", 2}, {"Title", "Varnholt", 18}, {"Accent", wxString::FromUTF8("\xC3\xA9t\xC3\xA9"), 8}};
    for (const auto& c : cases) {
        ASSERT_TRUE(key->WriteString(c.name, c.text));
        uint32_t type = 0;
        uint32_t size = 0;
        EXPECT_EQ(QueryRegistryValue(key->GetKey(), c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, c.size) << c.name;
        wxString back;
        EXPECT_TRUE(key->ReadString(c.name, back));
        EXPECT_EQ(back, c.text);
    }
    CRegistryKeyHandle readOnly =
        CRegistryKey::OpenSubkey(HKEY_CURRENT_USER, "Software\\Holvenar\\Kestrova\\2.0\\Windows", KEY_READ);
    EXPECT_FALSE(readOnly->WriteString("Title", "other"));
}

TEST_F(RegistryKey, HandlesShareTheKeyUntilTheLastGoes)
{
    Seed("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\H]\n\"v\"=dword:00000001\n");
    HKEY raw = nullptr;
    {
        CRegistryKeyHandle first = CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\H", KEY_READ);
        ASSERT_TRUE(first);
        raw = first->GetKey();
        CRegistryKeyHandle copy = first;
        // Emptying one handle leaves the key open while the copy still holds it.
        first = CRegistryKeyHandle();
        uint32_t value = 0;
        EXPECT_TRUE(copy->ReadDword("v", value));
    }
    uint32_t size = 0;
    // Once the last handle has gone the key is closed, so the raw handle is rejected.
    EXPECT_EQ(QueryRegistryValue(raw, "v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

}  // namespace
