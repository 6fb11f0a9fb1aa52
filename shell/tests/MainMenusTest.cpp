/*
 * Checks the main window's menu logic: which token commands are produced, enabled and labelled for
 * a given token state, recycle verdict, terminate setting and permission switches, and how menu
 * bars and menus are built and relabelled from those. Token states are made by copying an
 * operational base and flipping a few fields, so each case differs from that base only where it
 * matters. Command states flow from TokenCommandStates into ApplyCommandStates, and the built
 * menus are then checked for shared mnemonics, title case and labels that match window titles.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <wx/menu.h>

#include "core/TokenState.h"
#include "shell/MainMenus.h"
#include "testing/HouseStyle.h"

namespace {

// Linear search that returns a copy of the first state with the given id, or nullopt when none
// matches; tests use an empty result to show that a command was not produced at all.
std::optional<CommandState> Find(const std::vector<CommandState>& states, int id)
{
    for (const CommandState& state : states)
        if (state.id == id)
            return state;
    return std::nullopt;
}

// An initialised, operational token with a usable PIN and PUK.
CTokenState OperationalToken()
{
    CTokenState token;
    token.valid = true;
    token.tokenInitialised = true;
    token.userPinInfoRead = true;
    token.userPinInitialised = true;
    token.timeoutReadable = true;
    token.state = TOKEN_STATE_OPERATIONAL;
    token.labelText = "Alice";
    return token;
}

// Both the user PIN and the PUK are locked and the state is locked, so the cases below expect PIN
// change, unlock and PUK change off and only initialising or recycling to remain.
CTokenState LockedTokenWithoutPuk()
{
    CTokenState token = OperationalToken();
    token.userPinLocked = true;
    token.pukLocked = true;
    token.state = TOKEN_STATE_LOCKED;
    return token;
}

// An expiry period that is set with zero days left; the cases expect Change PIN to stay on while
// the PIN timeout and the imports go off.
CTokenState ExpiredToken()
{
    CTokenState token = OperationalToken();
    CPinInfo userPin;
    userPin.periodSet = true;
    userPin.daysLeft = 0;
    token.userPin = userPin;
    return token;
}

// The cases show that zero tries disable the signature PIN change unless the PIN is a transport
// PIN, which also switches the label to the transport wording.
CTokenState WithSignaturePin(int triesLeft, bool transport)
{
    CTokenState token = OperationalToken();
    token.hasSignaturePin = true;
    CPinInfo signaturePin;
    signaturePin.triesLeft = triesLeft;
    signaturePin.transport = transport;
    token.signaturePin = signaturePin;
    return token;
}

// One row of the table: the token and recycle verdict given to TokenCommandStates, the command
// looked up and the enabled flag and label it must carry; an empty label expects that command's
// state to have an empty label.
struct LabelCase {
    const char* name;
    CTokenState token;
    RecycleVerdict recycle;
    int id;
    bool enabled;
    std::string label;
};

TEST(TokenCommandStates, EnablesAndLabelsByTheTokenState)
{
    CTokenState transportUninitialised = OperationalToken();
    transportUninitialised.transportPin = true;
    transportUninitialised.userPinInitialised = false;
    CTokenState transport = OperationalToken();
    transport.transportPin = true;
    const CTokenState expired = ExpiredToken();
    CTokenState notWipeable = OperationalToken();
    notWipeable.wipeable = false;
    CTokenState blank;
    blank.valid = true;
    CTokenState unknown;
    // Present but not known, labelled "Unknown Token"; the copy below differs only in its label,
    // and the cases expect the query command only for this label.
    unknown.state = TOKEN_STATE_PRESENT;
    unknown.labelText = "Unknown Token";
    CTokenState presentNamedOtherwise = unknown;
    presentNamedOtherwise.labelText = "Reader 1";
    CTokenState noSignaturePin = OperationalToken();
    CTokenState biometric = OperationalToken();
    biometric.biometricModel = true;
    biometric.enrolmentOpen = true;
    CTokenState enrolled = biometric;
    enrolled.biometricEntries = true;
    enrolled.enrolmentOpen = false;
    CTokenState writeProtected = OperationalToken();
    writeProtected.writeProtected = true;
    CTokenState lockedWithPuk = OperationalToken();
    lockedWithPuk.userPinLocked = true;
    CTokenState lockedWithCredential = LockedTokenWithoutPuk();
    lockedWithCredential.offlineCredentialReady = true;
    // Assigning an empty CPinInfo makes the credential PIN present; locking it two lines down
    // leaves the locked token with no way to unlock.
    lockedWithCredential.credentialPin = CPinInfo();
    CTokenState lockedCredentialLocked = lockedWithCredential;
    lockedCredentialLocked.credentialPin->locked = true;

    // The first field is whether the verdict is known and the second whether recycling is allowed,
    // as the JudgeRecycle cases below show; {true, false} keeps the Recycle label but disables it,
    // while an unknown verdict falls back to a disabled Initialise label.
    const RecycleVerdict none{false, false};
    const LabelCase cases[] = {
        {"operational: initialise reads wipe", OperationalToken(), none, ID_CMD_INITIALISE_TOKEN, true, "&Wipe Token..."},
        {"not wipeable initialised token", notWipeable, none, ID_CMD_INITIALISE_TOKEN, true, "&Initialise Token..."},
        {"blank token", blank, none, ID_CMD_INITIALISE_TOKEN, true, "&Initialise Token..."},
        {"locked, 3 of 5 recycles", LockedTokenWithoutPuk(), {true, true}, ID_CMD_INITIALISE_TOKEN, true,
         "&Recycle Token..."},
        {"locked, 4 of 5 recycles", LockedTokenWithoutPuk(), {true, false}, ID_CMD_INITIALISE_TOKEN, false,
         "&Recycle Token..."},
        {"locked, query failed", LockedTokenWithoutPuk(), none, ID_CMD_INITIALISE_TOKEN, false, "&Initialise Token..."},
        {"transport PIN not initialised", transportUninitialised, none, ID_CMD_CHANGE_PIN, true, "Initialise &PIN..."},
        {"transport PIN", transport, none, ID_CMD_CHANGE_PIN, true, "&Change Transport PIN..."},
        {"expired PIN can be changed", expired, none, ID_CMD_CHANGE_PIN, true, "&Change PIN..."},
        {"locked PIN cannot be changed", lockedWithPuk, none, ID_CMD_CHANGE_PIN, false, "&Change PIN..."},
        {"unlock with the PUK", lockedWithPuk, none, ID_CMD_UNLOCK_PIN, true, ""},
        {"unlock off-line", lockedWithCredential, none, ID_CMD_UNLOCK_PIN, true, ""},
        {"no way to unlock", lockedCredentialLocked, none, ID_CMD_UNLOCK_PIN, false, ""},
        {"usable PIN not unlocked", OperationalToken(), none, ID_CMD_UNLOCK_PIN, false, ""},
        {"PUK change", OperationalToken(), none, ID_CMD_CHANGE_PUK, true, ""},
        {"locked PUK", LockedTokenWithoutPuk(), none, ID_CMD_CHANGE_PUK, false, ""},
        {"token info of a valid token", blank, none, ID_CMD_SHOW_TOKEN_INFO, true, ""},
        {"no token info without a token", unknown, none, ID_CMD_SHOW_TOKEN_INFO, false, ""},
        {"objects of an initialised token", OperationalToken(), none, ID_CMD_SHOW_TOKEN_OBJECTS, true, ""},
        {"no objects of a blank token", blank, none, ID_CMD_SHOW_TOKEN_OBJECTS, false, ""},
        {"query an unknown token", unknown, none, ID_CMD_QUERY_UNKNOWN_TOKEN, true, ""},
        {"no query of a present token with another name", presentNamedOtherwise, none, ID_CMD_QUERY_UNKNOWN_TOKEN,
         false, ""},
        {"PIN timeout", OperationalToken(), none, ID_CMD_CHANGE_PIN_TIMEOUT, true, ""},
        {"no PIN timeout on a write-protected token", writeProtected, none, ID_CMD_CHANGE_PIN_TIMEOUT, false, ""},
        {"no PIN timeout with an expired PIN", expired, none, ID_CMD_CHANGE_PIN_TIMEOUT, false, ""},
        {"no signature PIN", noSignaturePin, none, ID_CMD_CHANGE_SIGNATURE_PIN, false, "Change Si&gnature PIN..."},
        {"signature PIN", WithSignaturePin(3, false), none, ID_CMD_CHANGE_SIGNATURE_PIN, true,
         "Change Si&gnature PIN..."},
        {"signature PIN without tries", WithSignaturePin(0, false), none, ID_CMD_CHANGE_SIGNATURE_PIN, false,
         "Change Si&gnature PIN..."},
        {"transport signature PIN", WithSignaturePin(0, true), none, ID_CMD_CHANGE_SIGNATURE_PIN, true,
         "Change Transport Si&gnature PIN..."},
        {"enrol on a biometric model", biometric, none, ID_CMD_ENROL_FINGERPRINTS, true, ""},
        {"no enrolment once enrolled", enrolled, none, ID_CMD_ENROL_FINGERPRINTS, false, ""},
        {"no enrolment on other models", OperationalToken(), none, ID_CMD_ENROL_FINGERPRINTS, false, ""},
        {"imports with a usable PIN", OperationalToken(), none, ID_CMD_IMPORT_DIGITAL_ID, true, ""},
        {"no imports with an expired PIN", expired, none, ID_CMD_IMPORT_CERTIFICATE, false, ""},
    };
    // Every row uses the terminate setting off and default permissions, under which every menu
    // exists; ASSERT_TRUE stops a row whose command is missing before its fields are read.
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = Find(TokenCommandStates(c.token, c.recycle, false, ActionPermissions{}), c.id);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->enabled, c.enabled);
        EXPECT_EQ(std::string(state->label), c.label);
    }
}

// Setting the third argument to true refuses initialising a token that is already initialised and
// cannot be wiped; with it false the same token may be initialised.
TEST(TokenCommandStates, InitialiseOfAnInitialisedTokenFollowsTheTerminateSetting)
{
    CTokenState notWipeable = OperationalToken();
    notWipeable.wipeable = false;
    const auto allowed = Find(TokenCommandStates(notWipeable, {}, false, ActionPermissions{}), ID_CMD_INITIALISE_TOKEN);
    const auto refused = Find(TokenCommandStates(notWipeable, {}, true, ActionPermissions{}), ID_CMD_INITIALISE_TOKEN);
    EXPECT_TRUE(allowed->enabled);
    EXPECT_FALSE(refused->enabled);
}

TEST(TokenCommandStates, OnlyCommandsThatExistAreTouched)
{
    ActionPermissions noTokenMenu;
    noTokenMenu.tokenMenu = false;
    // With the token menu off only two states remain, and the first is the import of a digital ID,
    // so only the Digital IDs commands are left.
    const auto withoutTokenMenu = TokenCommandStates(OperationalToken(), {}, false, noTokenMenu);
    ASSERT_EQ(withoutTokenMenu.size(), 2u);
    EXPECT_EQ(withoutTokenMenu[0].id, ID_CMD_IMPORT_DIGITAL_ID);

    ActionPermissions noChangePin;
    noChangePin.changePin = false;
    noChangePin.digitalIdsMenu = false;
    // Turning off one command and the Digital IDs menu drops exactly those, while unrelated token
    // commands such as the PUK change are still produced.
    const auto states = TokenCommandStates(OperationalToken(), {}, false, noChangePin);
    EXPECT_FALSE(Find(states, ID_CMD_CHANGE_PIN));
    EXPECT_FALSE(Find(states, ID_CMD_IMPORT_DIGITAL_ID));
    EXPECT_TRUE(Find(states, ID_CMD_CHANGE_PUK));
}

TEST(JudgeRecycle, UsesTheCardCounterOrTheSetting)
{
    struct Case {
        std::optional<std::pair<unsigned, unsigned>> counter;
        bool setting;
        bool known;
        bool ok;
    };
    // A card counter decides whenever one is given: 3 of 5 allows, 4 of 5 refuses, and 0 of 0
    // refuses even with the setting on. Without a counter the setting decides, and a setting that
    // is off leaves the verdict unknown.
    const Case cases[] = {
        {std::make_pair(3u, 5u), false, true, true},
        {std::make_pair(4u, 5u), false, true, false},
        {std::make_pair(0u, 0u), true, true, false},
        {std::nullopt, true, true, true},
        {std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        const RecycleVerdict verdict = JudgeRecycle(c.counter, c.setting);
        EXPECT_EQ(verdict.known, c.known);
        EXPECT_EQ(verdict.ok, c.ok);
    }
}

// Collects the labels as GetMenuLabel returns them, mnemonic ampersands included, so the expected
// titles below keep their '&'.
std::vector<std::string> MenuTitles(wxMenuBar& bar)
{
    std::vector<std::string> titles;
    for (size_t i = 0; i < bar.GetMenuCount(); ++i)
        titles.push_back(bar.GetMenuLabel(i).ToStdString());
    return titles;
}

TEST(BuildMenuBar, HoldsTheMenusWhoseSwitchesAreOn)
{
    using Titles = std::vector<std::string>;
    // Default permissions have every menu switch on; turning off three of them must remove exactly
    // those menus and keep the others in their order.
    ActionPermissions all;
    ActionPermissions some;
    some.tokenMenu = false;
    some.tasksMenu = false;
    some.optionsMenu = false;
    struct Case {
        ActionPermissions permissions;
        Titles titles;
    };
    const Case cases[] = {
        {all, {"&Digital IDs", "&Token", "&Integration", "T&asks", "&Options", "&Help"}},
        {some, {"&Digital IDs", "&Integration", "&Help"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wxMenuBar> bar(BuildMenuBar(c.permissions));
        EXPECT_EQ(MenuTitles(*bar), c.titles);
    }
}

TEST(BuildMenu, CreatesOnlyCommandsWhoseSwitchesAreOn)
{
    ActionPermissions permissions;
    permissions.changePuk = false;
    std::unique_ptr<wxMenu> menu(BuildMenu(TokenMenuSpec(), permissions));
    EXPECT_FALSE(menu->FindItem(ID_CMD_CHANGE_PUK));
    ASSERT_TRUE(menu->FindItem(ID_CMD_CHANGE_PIN));
    EXPECT_EQ(menu->FindItem(ID_CMD_CHANGE_PIN)->GetHelp(), "Changes the user PIN");
    // The count is as wxMenu reports it, separators included, with the PUK change left out.
    EXPECT_EQ(menu->GetMenuItemCount(), 9u);
}

// Without a token every command that acts on one is off, those that exist and only those.
TEST(TokenCommandStates, WithoutATokenEveryTokenCommandThatExistsIsOff)
{
    // Unlock and the Digital IDs menu are switched off, so the expected set below leaves out their
    // commands; every state that is produced must also be disabled.
    ActionPermissions permissions;
    permissions.unlockPin = false;
    permissions.digitalIdsMenu = false;
    std::set<int> ids;
    for (const CommandState& state : TokenCommandStates(CTokenState(), {}, false, permissions)) {
        ids.insert(state.id);
        EXPECT_FALSE(state.enabled) << state.id;
    }
    const std::set<int> expected = {ID_CMD_INITIALISE_TOKEN,    ID_CMD_CHANGE_PIN,          ID_CMD_CHANGE_SIGNATURE_PIN,
                                    ID_CMD_ENROL_FINGERPRINTS,  ID_CMD_CHANGE_PUK,          ID_CMD_SHOW_TOKEN_INFO,
                                    ID_CMD_SHOW_TOKEN_OBJECTS,  ID_CMD_QUERY_UNKNOWN_TOKEN, ID_CMD_CHANGE_PIN_TIMEOUT};
    EXPECT_EQ(ids, expected);
}

TEST(ActivationCommand, OpensWhatSuitsTheToken)
{
    CTokenState blank;
    blank.valid = true;
    ActionPermissions noInitialise;
    noInitialise.initialiseToken = false;
    struct Case {
        CTokenState token;
        ActionPermissions permissions;
        int command;
    };
    // Zero means no command for an invalid token. A blank token opens initialising, or the token
    // info when initialising is not allowed, and an operational token opens its objects.
    const Case cases[] = {
        {CTokenState{}, ActionPermissions{}, 0},
        {blank, ActionPermissions{}, ID_CMD_INITIALISE_TOKEN},
        {blank, noInitialise, ID_CMD_SHOW_TOKEN_INFO},
        {OperationalToken(), noInitialise, ID_CMD_SHOW_TOKEN_OBJECTS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivationCommand(c.token, c.permissions), c.command);
}

TEST(ApplyCommandStates, EnablesAndRelabelsMenuItems)
{
    std::unique_ptr<wxMenu> menu(BuildMenu(TokenMenuSpec(), ActionPermissions{}));
    CTokenState token = OperationalToken();
    token.transportPin = true;
    // A transport PIN relabels Change PIN and also replaces its help text, while the unlock item
    // of a usable PIN is turned off.
    ApplyCommandStates(menu.get(), TokenCommandStates(token, {}, false, ActionPermissions{}));
    const wxMenuItem* changePin = menu->FindItem(ID_CMD_CHANGE_PIN);
    EXPECT_TRUE(changePin->IsEnabled());
    EXPECT_EQ(changePin->GetItemLabel(), "&Change Transport PIN...");
    EXPECT_EQ(changePin->GetHelp(), "Changes the transport PIN");
    EXPECT_FALSE(menu->FindItem(ID_CMD_UNLOCK_PIN)->IsEnabled());
}

// The letter after a label's '&', in lower case; 0 when the label has none.
wxChar Mnemonic(const wxString& label)
{
    const size_t mark = label.find('&');
    // The second check covers a label ending in '&', which has no letter after it. For "Change
    // Si&gnature PIN..." the result is 'g'.
    if (mark == wxString::npos || mark + 1 >= label.size())
        return 0;
    return wxTolower(static_cast<wxChar>(label[mark + 1]));
}

// The mnemonics that more than one item of a menu uses: the key then moves between those items
// instead of choosing one.
std::vector<std::string> SharedMnemonics(const wxMenu& menu)
{
    // Counts each mnemonic over the non-separator items. A label is pushed only when its letter's
    // count reaches exactly 2, so each shared letter is reported once, with the second item that
    // uses it.
    std::map<wxChar, int> uses;
    std::vector<std::string> shared;
    for (const wxMenuItem* item : menu.GetMenuItems())
        if (!item->IsSeparator() && Mnemonic(item->GetItemLabel()) && ++uses[Mnemonic(item->GetItemLabel())] == 2)
            shared.push_back(item->GetItemLabel().utf8_string());
    return shared;
}

TEST(ApplyCommandStates, EveryRelabelledMenuKeepsOneItemPerMnemonic)
{
    CTokenState transport = WithSignaturePin(3, true);
    transport.transportPin = true;
    CTokenState uninitialised = transport;
    uninitialised.userPinInitialised = false;
    // The cases are chosen so that relabelling happens: transport PINs, an uninitialised PIN and a
    // recyclable locked token each swap labels that could bring in a clashing letter.
    const struct {
        const char* name;
        CTokenState token;
        RecycleVerdict recycle;
    } cases[] = {
        {"operational", WithSignaturePin(3, false), {}},
        {"transport PINs", transport, {}},
        {"PIN not initialised", uninitialised, {}},
        {"recyclable", LockedTokenWithoutPuk(), {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wxMenuBar> bar(BuildMenuBar(ActionPermissions{}));
        ApplyCommandStates(bar.get(), TokenCommandStates(c.token, c.recycle, false, ActionPermissions{}));
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            EXPECT_EQ(SharedMnemonics(*bar->GetMenu(i)), std::vector<std::string>()) << bar->GetMenuLabel(i);
        // The relabelled bar must also give an empty list from NotInTitleCase, so no label breaks
        // the house style after the swap.
        EXPECT_EQ(testing_support::NotInTitleCase(*bar), std::vector<std::string>());
    }
}

// A command that opens a window names it as the window's title does: one thing, one name.
TEST(MainMenuTable, ACommandNamesItsWindowAsTheTitleDoes)
{
    // Each command id is paired with the title of the window it opens, and the check is that the
    // item's label ends with that title followed by "...".
    const struct {
        int id;
        const char* title;
    } cases[] = {
        {ID_CMD_VERSIONS, "Version Information"},      {ID_CMD_MANAGE_TASKS, "Manage Tasks"},
        {ID_CMD_TERMINAL_SETTINGS, "Terminal Settings"}, {ID_CMD_INITIALISE_TOKEN, "Initialise Token"},
        {ID_CMD_CHANGE_PIN_TIMEOUT, "Change PIN Timeout"},
    };
    std::unique_ptr<wxMenuBar> bar(BuildMenuBar(ActionPermissions{}));
    for (const auto& c : cases) {
        const wxMenuItem* item = bar->FindItem(c.id);
        ASSERT_NE(item, nullptr) << c.title;
        // GetItemLabelText strips the mnemonic and any accelerator, so "&Initialise Token..."
        // compares as "Initialise Token...".
        EXPECT_TRUE(item->GetItemLabelText().EndsWith(wxString(c.title) + "...")) << item->GetItemLabelText();
    }
}

}  // namespace
