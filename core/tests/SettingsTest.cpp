/*
 * Checks the settings table against the registry. Every dotted key must be read from its own path
 * and value name under HKEY_LOCAL_MACHINE, must give the caller's default when absent, and must
 * take a value's bytes whatever its registry type. AllSettings lists where each key belongs,
 * SeededHive turns that list into a hive holding a non-default value for each entry, and the
 * fixture's Read calls the reader that matches each entry's kind. Further tests cover the Run
 * entry's 64-bit view, the demo hive as shipped, and the width of masked text, which is measured
 * once and kept.
 */
#include <filesystem>

#include <wx/frame.h>

#include "core/MaskCharacter.h"
#include "core/Settings.h"
#include "core/RegistryHelpers.h"
#include "testing/RegistryFixture.h"
#include "testing/TempRoots.h"

using registry_test::RegistryTest;

namespace {

// Selects which reader Read uses for an entry; Unread entries fall through to the number reader.
enum class Kind { Bool, Number, String, Unread };

struct Setting {
    std::string key;
    std::string path;  // native path under HKEY_LOCAL_MACHINE
    std::string value;
    Kind kind;
    uint32_t defaultNumber;  // the default callers pass: 0/1 for switches
};

// The product key as stored for the 32-bit view; the test with the 64-bit path shows that product
// values are not looked for there.
const std::string kProduct = "SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0";

// Every entry of the table with where it must be read from.
std::vector<Setting> AllSettings()
{
    const std::string actions = kProduct + "\\Actions";
    // Eighteen entries are listed one by one here. The switches and file names below add 37 and
    // 42, making the 97 that the table must hold.
    std::vector<Setting> settings = {
        {"kestrova.product.name", kProduct, "ProductName", Kind::String, 0},
        {"kestrova.product.version", kProduct, "ProductVersion", Kind::String, 0},
        {"kestrova.product.rebrand", kProduct, "Rebrand", Kind::Bool, 1},
        {"kestrova.pin.limittoascii", kProduct, "LimitPINToASCII", Kind::Bool, 1},
        {"kestrova.pin.mintimeout", kProduct, "MinPINTimeout", Kind::Number, 20},
        {"kestrova.pin.maxtimeout", kProduct, "MaxPINTimeout", Kind::Number, 1800},
        {"kestrova.p12.keepnetscapecompatibility", kProduct, "KeepNetscapeCompatibility", Kind::Bool, 1},
        {"kestrova.disablereaders", kProduct, "DisableReaders", Kind::String, 0},
        {"kestrova.biometry.lockpukafterenrol", kProduct, "LockAfterFingerprintEnrol", Kind::Bool, 1},
        {"kestrova.locales.path", kProduct + "\\Locales", "Path", Kind::String, 0},
        {"kestrova.expiration.active", kProduct, "CheckDigitalIDExpiration", Kind::Bool, 1},
        {"kestrova.expiration.warndays", kProduct + "\\Expiration", "WarnDaysInAdvance", Kind::Number, 0},
        {"kestrova.certreg.activated", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "CertificateRegistration",
         Kind::String, 0},
        {"kestrova.csp.custompropbase",
         "SOFTWARE\\WOW6432Node\\Microsoft\\Cryptography\\Defaults\\Provider\\Kestrova CSP Version 1.0",
         "CustomPropBase", Kind::Unread, 0},
        {"kestrova.pinunlock.helpdesk", kProduct, "HelpdeskContact", Kind::String, 0},
        {"kestrova.initialisealsoterminate", kProduct, "InitialiseAlsoDoesTerminate", Kind::Bool, 0},
        {"kestrova.showdialogontokenlocked", kProduct, "ShowDialogOnTokenLocked", Kind::Bool, 0},
        {"kestrova.pinvaliditydayperiod", kProduct, "PinValidityDayPeriod", Kind::Number, 0},
    };
    // Menu and action switches, each stored as a value under the Actions key; the table's key is
    // the first name with "kestrova." in front.
    const std::pair<const char*, const char*> switches[] = {
        {"menu.token.changepin", "ChangePINAction"},
        {"menu.token.changesigpin", "ChangeSigPINAction"},
        {"menu.token.showinfo", "ShowInfoAction"},
        {"menu.token.changepuk", "ChangePUKAction"},
        {"action.deletedigitalid", "DeleteDigitalIDAction"},
        {"menu.digitalids", "DigitalIDsMenu"},
        {"menu.digitalids.importcertificates", "ImportCertificatesAction"},
        {"menu.digitalids.importdigitalid", "ImportDigitalIDAction"},
        {"menu.token.initialisetoken", "InitTokenAction"},
        {"action.checkexpiry", "ShowDigitalIDsAboutToExpireAction"},
        {"menu.digitalids.showdigitalids", "ShowDigitalIDsAction"},
        {"menu.token", "TokenMenu"},
        {"menu.token.unlockpin", "UnlockPINAction"},
        {"action.transferaction", "TransferIDAction"},
        {"action.copytosystemaction", "CopyIDToSystemAction"},
        {"action.importchainaction", "ImportChainAction"},
        {"action.cleancertificatecache", "CleanCertificateCacheAction"},
        {"action.deleteobjects", "DeleteObjectsAction"},
        {"action.saveobjects", "SaveObjectsAction"},
        {"action.editlabel", "EditLabelAction"},
        {"action.showobjects", "ShowTokenObjectsAction"},
        {"action.analysecertquality", "AnalyseCertificateQualityAction"},
        {"action.dumptoken", "DumpTokenContentsAction"},
        {"action.queryunknowntoken", "QueryUnknownTokenAction"},
        {"action.enrolfingerprints", "EnrolFingerprints"},
        {"action.tokenprofile", "TokenProfile"},
        {"action.tasksmenu", "TasksMenu"},
        {"action.managetasks", "ManageTasksAction"},
        {"action.optionsmenu", "OptionsMenu"},
        {"action.terminalsettingsaction", "TerminalSettingsAction"},
        {"action.integrationmenu", "IntegrationMenu"},
        {"action.installfirefox", "InstallFirefoxAction"},
        {"action.installentrust", "InstallEntrustAction"},
        {"action.changepintimeout", "ChangePinTimeoutAction"},
        {"action.terminatecurrentapplet", "TerminateCurrentAppletAction"},
        {"action.changeprofile", "ChangeProfileAction"},
        {"action.zaptoken", "ZapTokenAction"},
    };
    for (const auto& s : switches) {
        const std::string value = s.second;
        // Every switch defaults to on except these two. The seeded hive therefore turns these two
        // on and all the rest off.
        const bool offByDefault = value == "CopyIDToSystemAction" || value == "TerminateCurrentAppletAction";
        settings.push_back({std::string("kestrova.") + s.first, actions, value, Kind::Bool, offByDefault ? 0u : 1u});
    }
    // File names stored under the Files key and read as strings; each table key gets the prefix
    // "kestrova.files.".
    const std::pair<const char*, const char*> files[] = {
        {"vosquel", "vosquel.dll"},       {"vosquelx64", "vosquelx64.dll"},
        {"zarevaviriz", "Vostralen.dll"}, {"zarevavirizx64", "Vostralenx64.dll"},
        {"dramivo", "dramivo.dll"},       {"dramivox64", "dramivox64.dll"},
        {"pelmarin", "pelmarin.dll"},     {"pelmarinx64", "pelmarinx64.dll"},
        {"jovrenta", "jovrenta.dll"},     {"jovrentax64", "jovrentax64.dll"},
        {"quilmora", "quilmora.dll"},     {"quilmorax64", "quilmorax64.dll"},
        {"kestrovacertreg", "sarnevik.exe"}, {"kestrovacertregx64", "sarnevikx64.exe"},
        {"trevalo", "Trevalo.exe"},       {"trevalox64", "Trevalox64.exe"},
        {"galdrimo", "Galdrimo.exe"},     {"galdrimox64", "Galdrimox64.exe"},
        {"tavrenko", "tavrenko.dll"},     {"tavrenkox64", "tavrenkox64.dll"},
        {"brelvanto", "brelvanto.dll"},   {"brelvantox64", "brelvantox64.dll"},
        {"corvesta", "corvesta.dll"},     {"corvestax64", "corvestax64.dll"},
        {"gimbrela", "gimbrela.dll"},     {"gimbrelax64", "gimbrelax64.dll"},
        {"faskelin", "faskelin.dll"},     {"faskelinx64", "faskelinx64.dll"},
        {"pelquist", "Pelquist.exe"},     {"vantrosk", "Vantrosk.exe"},
        {"dunvellesvc", "dunvellesvc.exe"}, {"dunvellesvcx64", "dunvellesvcx64.exe"},
        {"libdunvelle", "ravavorered.dll"}, {"libdunvellex64", "ravavoreredx64.dll"},
        {"merovask", "merovask.dll"},     {"merovaskx64", "merovaskx64.dll"},
        {"nolvarik", "nolvarik.dll"},     {"nolvarikx64", "nolvarikx64.dll"},
        {"swenlora", "swenlora.dll"},     {"swenlorax64", "swenlorax64.dll"},
        {"kelvadrin", "kelvadrin.dll"},   {"kelvadrinx64", "kelvadrinx64.dll"},
    };
    for (const auto& f : files)
        settings.push_back({std::string("kestrova.files.") + f.first, kProduct + "\\Files", f.second, Kind::String, 0});
    return settings;
}

// Escapes double quotes so a name can stand inside quotes in a registry file. Backslashes and all
// other characters are copied unchanged.
std::string Escaped(const std::string& path)
{
    std::string out;
    for (const char c : path)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

// Seeds every setting with a value that differs from its default: switches flipped, numbers
// and texts made from the entry's position.
std::string SeededHive(const std::vector<Setting>& settings)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    // Each entry gets its own section header, even when several entries share a path. Switches are
    // written as the opposite of their default, numbers as 1000 plus the position, and texts as
    // "seeded" plus the position. For example, entry 4, MinPINTimeout, becomes dword:000003ec,
    // which is 1004.
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& s = settings[i];
        text += "[HKEY_LOCAL_MACHINE\\" + s.path + "]\n\"" + Escaped(s.value) + "\"=";
        char number[32];
        std::snprintf(number, sizeof(number), "dword:%08zx",
                      s.kind == Kind::Bool ? size_t(s.defaultNumber ? 0 : 1) : 1000 + i);
        text += s.kind == Kind::String ? "\"seeded " + std::to_string(i) + "\"\n\n" : std::string(number) + "\n\n";
    }
    return text;
}

class Settings : public RegistryTest {
protected:
    // What the reader of that kind gives; an entry that nothing reads is tried as a number.
    static wxString Read(const Setting& s, const wxString& stringDefault)
    {
        const CSettings& settings = GetSettings();
        switch (s.kind) {
        case Kind::Bool:
            return settings.ReadSettingBool(s.key, s.defaultNumber != 0) ? "true" : "false";
        case Kind::String:
            return settings.ReadSettingString(s.key, stringDefault);
        default:
            // The default passed is the table's default plus 7, so an absent MinPINTimeout gives
            // 27 rather than 20, and an Unread entry gives 7.
            return wxString::Format("%u", settings.ReadSettingDword(s.key, s.defaultNumber + 7));
        }
    }
};

TEST_F(Settings, TableHoldsEveryKey)
{
    // The 97 is made up of 18 single entries, 37 switches and 42 file names.
    EXPECT_EQ(AllSettings().size(), 97u);
    EXPECT_EQ(GetSettings().GetEntryCount(), 97u);
}

TEST_F(Settings, EveryKeyIsReadFromItsPlace)
{
    const std::vector<Setting> settings = AllSettings();
    // The position i builds both the seeded value and the expected one. An entry read from the
    // wrong place therefore shows another entry's number or text, or the default.
    Seed(SeededHive(settings));
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& s = settings[i];
        wxString expected;
        if (s.kind == Kind::Bool)
            expected = s.defaultNumber ? "false" : "true";
        else if (s.kind == Kind::String)
            expected = wxString::Format("seeded %zu", i);
        else
            expected = wxString::Format("%zu", 1000 + i);
        EXPECT_EQ(Read(s, "default"), expected) << s.key;
    }
}

TEST_F(Settings, EveryKeyGivesTheCallersDefaultWhenAbsent)
{
    // The product key exists but holds nothing; the other keys are missing altogether.
    Seed("REGEDIT4\n[HKEY_LOCAL_MACHINE\\" + kProduct + "]\n");
    for (const Setting& s : AllSettings()) {
        wxString expected;
        if (s.kind == Kind::Bool)
            expected = s.defaultNumber ? "true" : "false";
        else if (s.kind == Kind::String)
            expected = "default";
        else
            expected = wxString::Format("%u", s.defaultNumber + 7);
        EXPECT_EQ(Read(s, "default"), expected) << s.key;
    }
    // Keys outside the table also give the caller's default, and asking for them adds no entries:
    // the count stays 97.
    EXPECT_EQ(GetSettings().ReadSettingDword("kestrova.no.such.key", 42), 42u);
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.no.such.key.109", "d"), "d");
    EXPECT_EQ(GetSettings().GetEntryCount(), 97u);
}

TEST_F(Settings, ValuesAreTakenByTheirBytesWhateverTheirType)
{
    Seed("Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\" + kProduct + "]\n"
         "\"Rebrand\"=dword:00000000\n"
         "\"LimitPINToASCII\"=\"0\"\n"
         "\"MaxPINTimeout\"=hex:00,01,02,03,04,05,06,07\n"
         "\"MinPINTimeout\"=\"0\"\n"
         "\"PinValidityDayPeriod\"=hex:5a\n"
         "\"ProductName\"=dword:00000041\n"
         "\"ProductVersion\"=hex(1):\n"
         "\"HelpdeskContact\"=hex(1):41,00,00,00,42,00\n\n"
         "[HKEY_LOCAL_MACHINE\\" + kProduct + "\\Locales]\n"
         "\"Path\"=\"\"\n");
    const CSettings& settings = GetSettings();
    EXPECT_FALSE(settings.ReadSettingBool("kestrova.product.rebrand", true));
    // The text "0" is stored as UTF-16 30 00 00 00. Its first byte is 0x30, not zero, so the
    // switch is on, and read as a number the same four bytes give 0x30.
    EXPECT_TRUE(settings.ReadSettingBool("kestrova.pin.limittoascii", false));       // '0' is 0x30
    EXPECT_EQ(settings.ReadSettingDword("kestrova.pin.mintimeout", 20), 0x30u);
    EXPECT_EQ(settings.ReadSettingDword("kestrova.pin.maxtimeout", 1800), 1800u);    // 8 bytes: too long
    EXPECT_EQ(settings.ReadSettingDword("kestrova.pinvaliditydayperiod", 0), 0x5Au); // one byte
    // The dword 0x41 is stored as 41 00 00 00, which read as UTF-16 is "A" followed by a
    // terminator.
    EXPECT_EQ(settings.ReadSettingString("kestrova.product.name", "d"), "A");
    // A value with no bytes counts as absent and gives the default, while an empty text stored as
    // 00 00 is a real empty string.
    EXPECT_EQ(settings.ReadSettingString("kestrova.product.version", "d"), "d");     // no bytes at all
    EXPECT_EQ(settings.ReadSettingString("kestrova.locales.path", "d"), "");         // an empty text
    // The bytes are 41 00 00 00 42 00, and the text ends at the first 00 00 unit.
    EXPECT_EQ(settings.ReadSettingString("kestrova.pinunlock.helpdesk", "d"), "A");
}

TEST_F(Settings, OnlyTheRunEntryIsReadFromThe64BitView)
{
    // The Run entry is seeded in both views with different texts, and the product name only at the
    // path without WOW6432Node.
    Seed("REGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
         "\"CertificateRegistration\"=\"sarnevik.exe\"\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
         "\"CertificateRegistration\"=\"32-bit view\"\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0]\n"
         "\"ProductName\"=\"64-bit view\"\n");
    // The Run entry is taken from the path without WOW6432Node.
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.certreg.activated", ""), "sarnevik.exe");
    // The product name is not looked for at the 64-bit path, so the caller's default comes back.
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.product.name", "none"), "none");
}

// The demo copies its machine hive into place as it is; the program must take it as it stands.
TEST_F(Settings, DemoMachineHiveIsUsedAsItStands)
{
    // Three levels up from this file's name is the source root that holds the resources folder.
    const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string demo = testing_support::ReadTextFile((source / "resources/demo/HKLM.reg").string());
    ASSERT_FALSE(demo.empty());
    // The demo hive replaces the machine hive file without any change.
    ASSERT_TRUE(testing_support::WriteTextFile(registry_test::MachineHiveFile(), demo));
    const CSettings& settings = GetSettings();
    EXPECT_EQ(settings.ReadSettingString("kestrova.product.name", ""), "Kestrova");
    EXPECT_EQ(settings.ReadSettingDword("kestrova.pin.maxtimeout", 0), 1800u);
    EXPECT_EQ(settings.ReadSettingDword("kestrova.expiration.warndays", 0), 30u);
    EXPECT_TRUE(settings.ReadSettingBool("kestrova.menu.token.changepin", false));
    EXPECT_EQ(settings.ReadSettingString("kestrova.certreg.activated", ""), "sarnevik.exe");
    HKEY key = nullptr;
    // Creating a key with full access must succeed on the hive as copied.
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Profiles", KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    CloseRegistryKey(key);
}

TEST_F(Settings, MaskedTextWidthIsMeasuredOnce)
{
    // U+25CF is a black circle.
    EXPECT_EQ(GetMaskCharacter(), L'\u25CF');
    wxFrame* first = new wxFrame(nullptr, wxID_ANY, "first");
    wxFrame* second = new wxFrame(nullptr, wxID_ANY, "second");
    // The second frame's font is three times larger, yet the width it gives equals the first. The
    // value measured on the first call is kept for later ones.
    second->SetFont(second->GetFont().Scaled(3.0f));
    const int32_t width = GetSettings().GetMaskedTextWidth(first);
    EXPECT_GT(width, 18);
    EXPECT_EQ(GetSettings().GetMaskedTextWidth(second), width);
    first->Destroy();
    second->Destroy();
}

}  // namespace
