/*
 * Builds the main menus from one static table in which each menu and command may name a flag of
 * ActionPermissions that hides it. The menu bar is built first. TokenCommandStates then works out,
 * from the token's state, which commands are enabled and which take another label.
 * ApplyCommandStates then finds each built item by its id and updates it. Titles, labels and help
 * texts are kept untranslated and translated only when a menu is built or a state applied, so the
 * table and the states hold the marked source strings.
 */
#include "shell/MainMenus.h"

#include <algorithm>
#include <wx/intl.h>
#include <wx/menu.h>

#include "core/TokenState.h"

namespace {

using P = ActionPermissions;

// An id of 0 marks a separator: BuildMenu tests the id alone, so no real command may use 0.
const MenuCommandSpec kSeparator{0, nullptr, nullptr, nullptr};

// A null permission means the entry is always shown, as with Exit and the whole Help menu.
// TokenMenuSpec depends on the Token menu staying second in this list.
const std::vector<MenuSpec> kMenus = {
    {wxTRANSLATE("&Digital IDs"),
     &P::digitalIdsMenu,
     {
         {ID_CMD_SHOW_DIGITAL_IDS, wxTRANSLATE("&Show Registered Digital IDs..."),
          wxTRANSLATE("Shows a list of registered digital IDs"), &P::showDigitalIds},
         {ID_CMD_IMPORT_DIGITAL_ID, wxTRANSLATE("&Import Digital ID..."), wxTRANSLATE("Imports a digital ID from a file"),
          &P::importDigitalId},
         {ID_CMD_IMPORT_CERTIFICATE, wxTRANSLATE("I&mport Certificate..."),
          wxTRANSLATE("Imports a certificate from a file"), &P::importCertificates},
         {ID_CMD_CLEAN_CERTIFICATE_CACHE, wxTRANSLATE("&Clean Certificate Cache..."),
          wxTRANSLATE("Restores the certificate cache to an empty state"), &P::cleanCertificateCache},
         kSeparator,
         {ID_CMD_EXIT, wxTRANSLATE("E&xit"), wxTRANSLATE("Exits Varnholt"), nullptr},
     }},
    {wxTRANSLATE("&Token"),
     &P::tokenMenu,
     {
         {ID_CMD_INITIALISE_TOKEN, wxTRANSLATE("&Initialise Token..."), wxTRANSLATE("Initialises a blank or test token"),
          &P::initialiseToken},
         {ID_CMD_UNLOCK_PIN, wxTRANSLATE("&Unlock PIN..."), wxTRANSLATE("Unlocks a blocked PIN by verifying the PUK"),
          &P::unlockPin},
         {ID_CMD_CHANGE_PIN, wxTRANSLATE("&Change PIN..."), wxTRANSLATE("Changes the user PIN"), &P::changePin},
         {ID_CMD_CHANGE_SIGNATURE_PIN, wxTRANSLATE("Change Si&gnature PIN..."), wxTRANSLATE("Changes the signature PIN"),
          &P::changeSignaturePin},
         {ID_CMD_ENROL_FINGERPRINTS, wxTRANSLATE("&Enrol Biometric(s)..."),
          wxTRANSLATE("Enrols one or more biometric credentials"), &P::enrolFingerprints},
         {ID_CMD_CHANGE_PUK, wxTRANSLATE("C&hange PUK..."), wxTRANSLATE("Changes the PUK"), &P::changePuk},
         {ID_CMD_SHOW_TOKEN_INFO, wxTRANSLATE("&Show Token Info..."), wxTRANSLATE("Shows information about the token"),
          &P::showTokenInfo},
         {ID_CMD_SHOW_TOKEN_OBJECTS, wxTRANSLATE("Show Token &Objects..."),
          wxTRANSLATE("Shows the PKCS #11 objects stored on the token"), &P::showObjects},
         {ID_CMD_QUERY_UNKNOWN_TOKEN, wxTRANSLATE("&Query Unknown Token..."),
          wxTRANSLATE("Allows you to attempt to make an unknown Java Card suitable for Kestrova"),
          &P::queryUnknownToken},
         {ID_CMD_CHANGE_PIN_TIMEOUT, wxTRANSLATE("Change PIN &Timeout..."), wxTRANSLATE("Changes the timeout of the PIN"),
          &P::changePinTimeout},
     }},
    {wxTRANSLATE("&Integration"),
     &P::integrationMenu,
     {
         {ID_CMD_INSTALL_FIREFOX, wxTRANSLATE("Install Kestrova in &Firefox..."),
          wxTRANSLATE("Installs the Kestrova PKCS #11 library in the Firefox browser"), &P::installFirefox},
         {ID_CMD_INSTALL_ENTRUST, wxTRANSLATE("Install Kestrova in &Entrust..."),
          wxTRANSLATE("Installs the Kestrova PKCS #11 library in Entrust"), &P::installEntrust},
     }},
    {wxTRANSLATE("T&asks"),
     &P::tasksMenu,
     {
         {ID_CMD_MANAGE_TASKS, wxTRANSLATE("&Manage Tasks..."),
          wxTRANSLATE("Manages tasks that are run upon token insertion or removal"), &P::manageTasks},
     }},
    {wxTRANSLATE("&Options"),
     &P::optionsMenu,
     {
         {ID_CMD_TERMINAL_SETTINGS, wxTRANSLATE("Manage &Terminal Settings..."),
          wxTRANSLATE("Manages the terminals Kestrova uses or leaves alone"), &P::terminalSettings},
     }},
    {wxTRANSLATE("&Help"),
     nullptr,
     {
         {ID_CMD_VERSIONS, wxTRANSLATE("&Version Information..."),
          wxTRANSLATE("Shows information on the file versions of Kestrova components"), nullptr},
         kSeparator,
         {ID_CMD_ABOUT, wxTRANSLATE("&About..."), wxTRANSLATE("Shows information about Varnholt"), nullptr},
     }},
};

// A null member pointer needs no permission, so the entry counts as on.
bool IsOn(const ActionPermissions& permissions, bool ActionPermissions::*permission)
{
    return !permission || permissions.*permission;
}

// The first command in the table with this id decides. An id that is not in the table counts as
// absent. Only the command's own flag is tested, not its menu's; TokenCommandStates checks the
// menu flags itself.
bool CommandExists(const ActionPermissions& permissions, int id)
{
    for (const MenuSpec& menu : kMenus)
        for (const MenuCommandSpec& command : menu.commands)
            if (command.id == id)
                return IsOn(permissions, command.permission);
    return false;
}

}  // namespace

const std::vector<MenuSpec>& MainMenuTable()
{
    return kMenus;
}

// Index 1 of kMenus: reordering the table changes which menu this returns.
const MenuSpec& TokenMenuSpec()
{
    return kMenus[1];
}

// Separators are appended whatever the permissions. Only commands whose flag is on are added. The
// returned menu is the caller's until it is appended to a bar.
wxMenu* BuildMenu(const MenuSpec& spec, const ActionPermissions& permissions)
{
    auto* menu = new wxMenu;
    for (const MenuCommandSpec& command : spec.commands) {
        if (command.id == 0)
            menu->AppendSeparator();
        else if (IsOn(permissions, command.permission))
            menu->Append(command.id, wxGetTranslation(command.label), wxGetTranslation(command.help));
    }
    return menu;
}

// The bar takes ownership of each menu appended to it; a menu whose flag is off is never built at
// all.
wxMenuBar* BuildMenuBar(const ActionPermissions& permissions)
{
    auto* menuBar = new wxMenuBar;
    for (const MenuSpec& spec : kMenus)
        if (IsOn(permissions, spec.permission))
            menuBar->Append(BuildMenu(spec, permissions), wxGetTranslation(spec.title));
    return menuBar;
}

namespace {

// recycleCase: the user PIN is locked and neither the PUK nor an offline unlock can free it. A
// wipeable token may be initialised again only with a usable PUK; any other token may be unless
// initialiseAlsoTerminate is set. The Wipe and Recycle labels cannot both apply, since one needs
// pukOk and the other needs it false. The Recycle label follows recycle.known, while enabling
// follows recycle.ok, so a known but refused recycle shows greyed.
CommandState InitialiseTokenState(const CTokenState& token, const TokenVerdicts& verdicts, const RecycleVerdict& recycle,
                                  bool initialiseAlsoTerminate)
{
    const bool recycleCase = token.userPinLocked && !verdicts.pukOk && !verdicts.offlineOk;
    const bool reinitialise = token.wipeable ? verdicts.pukOk : !initialiseAlsoTerminate;
    const bool enabled = token.valid && (!token.tokenInitialised || reinitialise || (recycle.ok && recycleCase));
    CommandState state{ID_CMD_INITIALISE_TOKEN, enabled, wxTRANSLATE("&Initialise Token..."),
                       wxTRANSLATE("Initialises a blank or test token")};
    if (token.wipeable && verdicts.pukOk) {
        state.label = wxTRANSLATE("&Wipe Token...");
        state.help = wxTRANSLATE("Wipes the token and initialises it again");
    }
    if (recycle.known && recycleCase) {
        state.label = wxTRANSLATE("&Recycle Token...");
        state.help = wxTRANSLATE("Wipes a locked token and initialises it again");
    }
    return state;
}

// A transport PIN enables the command even without a usable PIN. If the token both has a transport
// PIN and an uninitialised user PIN, the Initialise PIN label is set last and wins.
CommandState ChangePinState(const CTokenState& token, const TokenVerdicts& verdicts)
{
    const bool enabled =
        token.valid && token.tokenInitialised &&
        (token.transportPin || (verdicts.hasPin && (verdicts.pinUsable || verdicts.expired || !token.userPinInitialised)));
    CommandState state{ID_CMD_CHANGE_PIN, enabled, wxTRANSLATE("&Change PIN..."), wxTRANSLATE("Changes the user PIN")};
    if (token.valid && token.transportPin) {
        state.label = wxTRANSLATE("&Change Transport PIN...");
        state.help = wxTRANSLATE("Changes the transport PIN");
    }
    if (token.valid && !token.userPinInitialised) {
        state.label = wxTRANSLATE("Initialise &PIN...");
        state.help = wxTRANSLATE("Initialises the user PIN");
    }
    return state;
}

// A transport signature PIN enables the command even with zero tries left. For example, triesLeft
// 0 with transport set gives an enabled Change Transport Signature PIN item.
CommandState ChangeSignaturePinState(const CTokenState& token)
{
    const bool exhausted = token.signaturePin && token.signaturePin->triesLeft == 0;
    const bool transport = token.signaturePin && token.signaturePin->transport;
    CommandState state{ID_CMD_CHANGE_SIGNATURE_PIN, (token.hasSignaturePin && !exhausted) || transport,
                       wxTRANSLATE("Change Si&gnature PIN..."), wxTRANSLATE("Changes the signature PIN")};
    if (transport) {
        state.label = wxTRANSLATE("Change Transport Si&gnature PIN...");
        state.help = wxTRANSLATE("Changes the transport signature PIN");
    }
    return state;
}

}  // namespace

// JudgeToken runs once and every verdict below comes from it. Empty label and help strings tell
// ApplyTo to leave the item's text as it is.
std::vector<CommandState> TokenCommandStates(const CTokenState& token, const RecycleVerdict& recycle,
                                             bool initialiseAlsoTerminate, const ActionPermissions& permissions)
{
    const TokenVerdicts verdicts = JudgeToken(token);
    std::vector<CommandState> states;
    if (permissions.digitalIdsMenu) {
        states.push_back({ID_CMD_IMPORT_DIGITAL_ID, verdicts.pinUsable, "", ""});
        states.push_back({ID_CMD_IMPORT_CERTIFICATE, verdicts.pinUsable, "", ""});
    }
    if (permissions.tokenMenu) {
        // The label is compared with the translated text, so it matches only if the token's label
        // was produced in the same language.
        const bool unknownToken = token.state == TOKEN_STATE_PRESENT && token.labelText == wxGetTranslation("Unknown Token");
        states.push_back(InitialiseTokenState(token, verdicts, recycle, initialiseAlsoTerminate));
        states.push_back({ID_CMD_UNLOCK_PIN,
                          verdicts.hasPin && token.userPinLocked && (verdicts.pukOk || verdicts.offlineOk), "", ""});
        states.push_back(ChangePinState(token, verdicts));
        states.push_back({ID_CMD_CHANGE_PUK, verdicts.pukOk, "", ""});
        states.push_back({ID_CMD_SHOW_TOKEN_INFO, token.valid, "", ""});
        states.push_back({ID_CMD_SHOW_TOKEN_OBJECTS, token.tokenInitialised, "", ""});
        states.push_back({ID_CMD_QUERY_UNKNOWN_TOKEN, unknownToken, "", ""});
        states.push_back({ID_CMD_CHANGE_PIN_TIMEOUT,
                          verdicts.pinUsable && token.timeoutReadable && !token.writeProtected, "", ""});
        states.push_back(ChangeSignaturePinState(token));
        // A token with biometric entries needs enrolment open; one with only a biometric model
        // does not. In both cases a locked PUK disables the command.
        states.push_back({ID_CMD_ENROL_FINGERPRINTS,
                          (token.biometricModel || token.biometricEntries) &&
                              !(token.biometricEntries && !token.enrolmentOpen) && !token.pukLocked,
                          "", ""});
    }
    // Drops states for commands whose own permission flag is off, so only commands that were built
    // are touched.
    states.erase(std::remove_if(states.begin(), states.end(),
                                [&](const CommandState& state) { return !CommandExists(permissions, state.id); }),
                 states.end());
    return states;
}

// 0 means no command. An initialised token opens its objects; otherwise the initialise command is
// chosen when allowed, and token info when not.
int ActivationCommand(const CTokenState& token, const ActionPermissions& permissions)
{
    if (!token.valid)
        return 0;
    if (token.tokenInitialised)
        return ID_CMD_SHOW_TOKEN_OBJECTS;
    return permissions.initialiseToken ? ID_CMD_INITIALISE_TOKEN : ID_CMD_SHOW_TOKEN_INFO;
}

namespace {

// Serves both wxMenu and wxMenuBar, which both find an item by id anywhere beneath them. Ids with
// no built item are skipped.
template <typename Menus>
void ApplyTo(Menus* menus, const std::vector<CommandState>& states)
{
    for (const CommandState& state : states) {
        wxMenuItem* item = menus->FindItem(state.id);
        if (!item)
            continue;
        item->Enable(state.enabled);
        // The label and help are dereferenced, so they must never be null; "" leaves the text
        // unchanged.
        if (*state.label)
            item->SetItemLabel(wxGetTranslation(state.label));
        if (*state.help)
            item->SetHelp(wxGetTranslation(state.help));
    }
}

}  // namespace

void ApplyCommandStates(wxMenu* menu, const std::vector<CommandState>& states)
{
    ApplyTo(menu, states);
}

void ApplyCommandStates(wxMenuBar* menuBar, const std::vector<CommandState>& states)
{
    ApplyTo(menuBar, states);
}
