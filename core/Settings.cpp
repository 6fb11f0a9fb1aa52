/*
 * Maps each dotted setting key to a key path under HKEY_LOCAL_MACHINE and a value name. The
 * constructor builds the map once from three tables and two fixed full paths, and each read opens
 * that registry key afresh. ReadSettingBool and ReadSettingDword go through ReadNumber, while
 * ReadSettingString checks the value's size before reading it. Any failed lookup or read gives the
 * caller's default. The masked-text width is the only value measured at run time and kept, and
 * GetSettings hands out the one process-wide instance.
 */
#include "core/Settings.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "core/MaskCharacter.h"
#include "core/RegistryKey.h"
#include "platform/RegistryMoment.h"

namespace {

// Every table row's path is built on this one: an empty subkey uses it as it stands, and any other
// subkey is appended after a backslash.
const wxString kProductKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0";
// The one setting that lives in the 64-bit registry view: the certificate-registration
// program's entry in the Windows Run key.
const wxString kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// One table row: the dotted key callers ask for, where below the product key the value lives, and
// the value's name.
struct Entry {
    const char* key;
    const char* subkey;  // below the product key; empty for the product key itself
    const char* value;
};

// Most of these sit in the product key itself; only the locales path and the expiration warning
// days sit one subkey down.
const Entry kProductEntries[] = {
    {"kestrova.product.name", "", "ProductName"},
    {"kestrova.product.version", "", "ProductVersion"},
    {"kestrova.product.rebrand", "", "Rebrand"},
    {"kestrova.pin.limittoascii", "", "LimitPINToASCII"},
    {"kestrova.pin.mintimeout", "", "MinPINTimeout"},
    {"kestrova.pin.maxtimeout", "", "MaxPINTimeout"},
    {"kestrova.p12.keepnetscapecompatibility", "", "KeepNetscapeCompatibility"},
    {"kestrova.disablereaders", "", "DisableReaders"},
    {"kestrova.biometry.lockpukafterenrol", "", "LockAfterFingerprintEnrol"},
    {"kestrova.locales.path", "Locales", "Path"},
    {"kestrova.expiration.active", "", "CheckDigitalIDExpiration"},
    {"kestrova.expiration.warndays", "Expiration", "WarnDaysInAdvance"},
    {"kestrova.pinunlock.helpdesk", "", "HelpdeskContact"},
    {"kestrova.initialisealsoterminate", "", "InitialiseAlsoDoesTerminate"},
    {"kestrova.showdialogontokenlocked", "", "ShowDialogOnTokenLocked"},
    {"kestrova.pinvaliditydayperiod", "", "PinValidityDayPeriod"},
};

// Switches for menus and actions, each a value in the product key's Actions subkey, kept in the
// same map as the other settings.
const Entry kCommandSwitches[] = {
    {"kestrova.menu.token.changepin", "Actions", "ChangePINAction"},
    {"kestrova.menu.token.changesigpin", "Actions", "ChangeSigPINAction"},
    {"kestrova.menu.token.showinfo", "Actions", "ShowInfoAction"},
    {"kestrova.menu.token.changepuk", "Actions", "ChangePUKAction"},
    {"kestrova.action.deletedigitalid", "Actions", "DeleteDigitalIDAction"},
    {"kestrova.menu.digitalids", "Actions", "DigitalIDsMenu"},
    {"kestrova.menu.digitalids.importcertificates", "Actions", "ImportCertificatesAction"},
    {"kestrova.menu.digitalids.importdigitalid", "Actions", "ImportDigitalIDAction"},
    {"kestrova.menu.token.initialisetoken", "Actions", "InitTokenAction"},
    {"kestrova.action.checkexpiry", "Actions", "ShowDigitalIDsAboutToExpireAction"},
    {"kestrova.menu.digitalids.showdigitalids", "Actions", "ShowDigitalIDsAction"},
    {"kestrova.menu.token", "Actions", "TokenMenu"},
    {"kestrova.menu.token.unlockpin", "Actions", "UnlockPINAction"},
    {"kestrova.action.transferaction", "Actions", "TransferIDAction"},
    {"kestrova.action.copytosystemaction", "Actions", "CopyIDToSystemAction"},
    {"kestrova.action.importchainaction", "Actions", "ImportChainAction"},
    {"kestrova.action.cleancertificatecache", "Actions", "CleanCertificateCacheAction"},
    {"kestrova.action.deleteobjects", "Actions", "DeleteObjectsAction"},
    {"kestrova.action.saveobjects", "Actions", "SaveObjectsAction"},
    {"kestrova.action.editlabel", "Actions", "EditLabelAction"},
    {"kestrova.action.showobjects", "Actions", "ShowTokenObjectsAction"},
    {"kestrova.action.analysecertquality", "Actions", "AnalyseCertificateQualityAction"},
    {"kestrova.action.dumptoken", "Actions", "DumpTokenContentsAction"},
    {"kestrova.action.queryunknowntoken", "Actions", "QueryUnknownTokenAction"},
    {"kestrova.action.enrolfingerprints", "Actions", "EnrolFingerprints"},
    {"kestrova.action.tokenprofile", "Actions", "TokenProfile"},
    {"kestrova.action.tasksmenu", "Actions", "TasksMenu"},
    {"kestrova.action.managetasks", "Actions", "ManageTasksAction"},
    {"kestrova.action.optionsmenu", "Actions", "OptionsMenu"},
    {"kestrova.action.terminalsettingsaction", "Actions", "TerminalSettingsAction"},
    {"kestrova.action.integrationmenu", "Actions", "IntegrationMenu"},
    {"kestrova.action.installfirefox", "Actions", "InstallFirefoxAction"},
    {"kestrova.action.installentrust", "Actions", "InstallEntrustAction"},
    {"kestrova.action.changepintimeout", "Actions", "ChangePinTimeoutAction"},
    {"kestrova.action.terminatecurrentapplet", "Actions", "TerminateCurrentAppletAction"},
    {"kestrova.action.changeprofile", "Actions", "ChangeProfileAction"},
    {"kestrova.action.zaptoken", "Actions", "ZapTokenAction"},
};

// Component files: key stem and file name of the 32-bit file, and of its 64-bit twin where
// there is one.
struct ComponentFile {
    // Prefixed with "kestrova.files." to make the dotted key.
    const char* stem;
    const char* file;
    const char* stem64;
    const char* file64;
};

// Each row gives one or two keys under the Files subkey, with the file name as the value name; a
// row with a null 64-bit stem gives its 32-bit key only.
const ComponentFile kComponentFiles[] = {
    {"vosquel", "vosquel.dll", "vosquelx64", "vosquelx64.dll"},
    {"zarevaviriz", "Vostralen.dll", "zarevavirizx64", "Vostralenx64.dll"},
    {"dramivo", "dramivo.dll", "dramivox64", "dramivox64.dll"},
    {"pelmarin", "pelmarin.dll", "pelmarinx64", "pelmarinx64.dll"},
    {"jovrenta", "jovrenta.dll", "jovrentax64", "jovrentax64.dll"},
    {"quilmora", "quilmora.dll", "quilmorax64", "quilmorax64.dll"},
    {"kestrovacertreg", "sarnevik.exe", "kestrovacertregx64", "sarnevikx64.exe"},
    {"trevalo", "Trevalo.exe", "trevalox64", "Trevalox64.exe"},
    {"galdrimo", "Galdrimo.exe", "galdrimox64", "Galdrimox64.exe"},
    {"tavrenko", "tavrenko.dll", "tavrenkox64", "tavrenkox64.dll"},
    {"brelvanto", "brelvanto.dll", "brelvantox64", "brelvantox64.dll"},
    {"corvesta", "corvesta.dll", "corvestax64", "corvestax64.dll"},
    {"gimbrela", "gimbrela.dll", "gimbrelax64", "gimbrelax64.dll"},
    {"faskelin", "faskelin.dll", "faskelinx64", "faskelinx64.dll"},
    {"pelquist", "Pelquist.exe", nullptr, nullptr},
    {"vantrosk", "Vantrosk.exe", nullptr, nullptr},
    {"dunvellesvc", "dunvellesvc.exe", "dunvellesvcx64", "dunvellesvcx64.exe"},
    {"libdunvelle", "ravavorered.dll", "libdunvellex64", "ravavoreredx64.dll"},
    {"merovask", "merovask.dll", "merovaskx64", "merovaskx64.dll"},
    {"nolvarik", "nolvarik.dll", "nolvarikx64", "nolvarikx64.dll"},
    {"swenlora", "swenlora.dll", "swenlorax64", "swenlorax64.dll"},
    {"kelvadrin", "kelvadrin.dll", "kelvadrinx64", "kelvadrinx64.dll"},
};

// The number of mask characters whose width sizes the secret fields.
constexpr int kMaskedTextLength = 18;

}  // namespace

CSettings::CSettings()
{
    // Joins the subkey to the product key, so the row {"kestrova.locales.path", "Locales", "Path"}
    // reads value Path in the product key's Locales subkey. emplace leaves a key that is already
    // present as it is, so the first row added for a key is the one kept.
    const auto add = [this](const wxString& key, const wxString& subkey, const wxString& value) {
        m_entries.emplace(key, Location(subkey.empty() ? kProductKey : kProductKey + "\\" + subkey, value));
    };
    for (const Entry& entry : kProductEntries)
        add(entry.key, entry.subkey, entry.value);
    // These two live outside the product key and are given full paths; the Run-key entry is the
    // one that ReadSettingString opens in the 64-bit view.
    m_entries.emplace("kestrova.certreg.activated", Location(kRunKey, "CertificateRegistration"));
    m_entries.emplace("kestrova.csp.custompropbase",
                      Location("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Kestrova CSP Version 1.0",
                               "CustomPropBase"));
    for (const Entry& entry : kCommandSwitches)
        add(entry.key, entry.subkey, entry.value);
    for (const ComponentFile& file : kComponentFiles) {
        add(wxString("kestrova.files.") + file.stem, "Files", file.file);
        if (file.stem64)
            add(wxString("kestrova.files.") + file.stem64, "Files", file.file64);
    }
}

// Points into the map, which only the constructor fills, so the pointer stays valid for the
// table's life; an unknown key gives null, and every reader then falls back to its default.
const CSettings::Location* CSettings::Find(const wxString& key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

// False for an unknown key, a key that cannot be opened or a value that cannot be read; since the
// key is opened on every call, a change made while the program runs is seen by the next read.
bool CSettings::ReadNumber(const wxString& key, uint32_t& value) const
{
    const Location* location = Find(key);
    if (!location)
        return false;
    // The key and its value are read from one look at the hive.
    const platform::RegistryMoment oneLook;
    const Regwrapper::CRegistryKeyHandle registryKey =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, location->first, KEY_READ);
    // Cleared before the read, so a failed read leaves 0 rather than whatever the caller passed
    // in.
    value = 0;
    return registryKey && registryKey->ReadDword(location->second, value);
}

// Any non-zero number is true: a stored 2 reads as true and 0 as false.
bool CSettings::ReadSettingBool(const wxString& key, bool defaultValue) const
{
    uint32_t value = 0;
    return ReadNumber(key, value) ? value != 0 : defaultValue;
}

uint32_t CSettings::ReadSettingDword(const wxString& key, uint32_t defaultValue) const
{
    uint32_t value = 0;
    return ReadNumber(key, value) ? value : defaultValue;
}

wxString CSettings::ReadSettingString(const wxString& key, const wxString& defaultValue) const
{
    const Location* location = Find(key);
    if (!location)
        return defaultValue;
    // Only a location whose path is exactly the Run key gets the 64-bit view flag; every other
    // entry is opened with plain KEY_READ.
    const uint32_t access = location->first == kRunKey ? KEY_READ | KEY_WOW64_64KEY : KEY_READ;
    const platform::RegistryMoment oneLook;
    const Regwrapper::CRegistryKeyHandle registryKey =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, location->first, access);
    // The size query with no buffer comes first so that a value of no bytes can be told apart from
    // an empty string: size 0 returns the default before ReadString is reached.
    uint32_t size = 0;
    if (!registryKey ||
        QueryRegistryValue(registryKey->GetKey(), location->second, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return defaultValue;
    wxString text;
    return registryKey->ReadString(location->second, text) ? text : defaultValue;
}

int32_t CSettings::GetMaskedTextWidth(wxWindow* window)
{
    // Later calls skip the DC and ignore their window argument, returning the stored width.
    if (!m_maskedTextMeasured) {
        wxClientDC dc(window);
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        m_maskedTextWidth = dc.GetTextExtent(wxString(GetMaskCharacter(), kMaskedTextLength)).GetWidth();
        // Set only after the width is stored, so GetMeasuredMaskedTextWidth answers 0 until a
        // measurement has been made.
        m_maskedTextMeasured = true;
    }
    return m_maskedTextWidth;
}

// A function-local static is initialised once, even when several threads make the first call
// together, so only one table is built.
CSettings& GetSettings()
{
    // Never destroyed: worker threads may still read settings while the process exits.
    static CSettings* settings = new CSettings;
    return *settings;
}
