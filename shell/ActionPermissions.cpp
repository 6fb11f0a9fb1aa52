/*
 * Builds the set of allowed menu entries and actions from settings. A table pairs each setting key
 * with its default and the permission field it fills. ReadActionPermissions walks the table once,
 * then turns both task permissions off when no task library file name is configured.
 */
#include "shell/ActionPermissions.h"

#include <wx/string.h>

#include "core/Settings.h"

namespace {

// One switch: its setting key, the value used when the setting gives none, and a pointer to the
// ActionPermissions bool member that receives it.
struct Switch {
    const char* key;
    bool defaultValue;
    bool ActionPermissions::*field;
};

using P = ActionPermissions;

// Every switch defaults to allowed except copying to the system store, which stays off unless its
// setting turns it on.
const Switch kSwitches[] = {
    {"kestrova.menu.token.changepin", true, &P::changePin},
    {"kestrova.menu.token.changesigpin", true, &P::changeSignaturePin},
    {"kestrova.menu.token.changepuk", true, &P::changePuk},
    {"kestrova.action.deletedigitalid", true, &P::deleteDigitalId},
    {"kestrova.menu.digitalids", true, &P::digitalIdsMenu},
    {"kestrova.menu.digitalids.importcertificates", true, &P::importCertificates},
    {"kestrova.menu.digitalids.importdigitalid", true, &P::importDigitalId},
    {"kestrova.menu.token.initialisetoken", true, &P::initialiseToken},
    {"kestrova.action.checkexpiry", true, &P::checkExpiry},
    {"kestrova.menu.digitalids.showdigitalids", true, &P::showDigitalIds},
    {"kestrova.menu.token", true, &P::tokenMenu},
    {"kestrova.menu.token.unlockpin", true, &P::unlockPin},
    {"kestrova.action.transferaction", true, &P::transfer},
    {"kestrova.action.copytosystemaction", false, &P::copyToSystemStore},
    {"kestrova.action.importchainaction", true, &P::importChain},
    {"kestrova.menu.token.showinfo", true, &P::showTokenInfo},
    {"kestrova.action.cleancertificatecache", true, &P::cleanCertificateCache},
    {"kestrova.action.deleteobjects", true, &P::deleteObjects},
    {"kestrova.action.saveobjects", true, &P::saveObjects},
    {"kestrova.action.editlabel", true, &P::editLabel},
    {"kestrova.action.showobjects", true, &P::showObjects},
    {"kestrova.action.queryunknowntoken", true, &P::queryUnknownToken},
    {"kestrova.action.enrolfingerprints", true, &P::enrolFingerprints},
    {"kestrova.action.tasksmenu", true, &P::tasksMenu},
    {"kestrova.action.managetasks", true, &P::manageTasks},
    {"kestrova.action.optionsmenu", true, &P::optionsMenu},
    {"kestrova.action.terminalsettingsaction", true, &P::terminalSettings},
    {"kestrova.action.integrationmenu", true, &P::integrationMenu},
    {"kestrova.action.installfirefox", true, &P::installFirefox},
    {"kestrova.action.installentrust", true, &P::installEntrust},
    {"kestrova.action.changepintimeout", true, &P::changePinTimeout},
};

}  // namespace

ActionPermissions ReadActionPermissions()
{
    const CSettings& settings = GetSettings();
    ActionPermissions permissions;
    // Each entry writes its field through the member pointer, so a new permission needs only a
    // field and a table row.
    for (const Switch& entry : kSwitches)
        permissions.*entry.field = settings.ReadSettingBool(entry.key, entry.defaultValue);
    // Tasks need the task library; without its file name there is nothing to manage.
    const bool taskLibrary = !settings.ReadSettingString("kestrova.files.faskelinx64", wxString()).empty();
    // The library check can only narrow a setting: true becomes false without the library, and
    // false stays false.
    permissions.tasksMenu = permissions.tasksMenu && taskLibrary;
    permissions.manageTasks = permissions.manageTasks && taskLibrary;
    return permissions;
}
