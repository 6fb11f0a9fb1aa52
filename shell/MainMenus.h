#pragma once

#include <vector>
#include <wx/defs.h>
#include <wx/string.h>

#include "shell/ActionPermissions.h"
#include "shell/MainWindowRules.h"

class CTokenState;

class wxMenu;
class wxMenuBar;

// Command ids of the main window's menus.
enum MainCommandId {
    ID_CMD_SHOW_DIGITAL_IDS = 500,
    ID_CMD_IMPORT_DIGITAL_ID = 501,
    ID_CMD_IMPORT_CERTIFICATE = 502,
    ID_CMD_CLEAN_CERTIFICATE_CACHE = 503,
    ID_CMD_INITIALISE_TOKEN = 504,
    ID_CMD_UNLOCK_PIN = 505,
    ID_CMD_CHANGE_PIN = 506,
    ID_CMD_CHANGE_SIGNATURE_PIN = 507,
    ID_CMD_ENROL_FINGERPRINTS = 508,
    ID_CMD_CHANGE_PUK = 509,
    ID_CMD_SHOW_TOKEN_INFO = 510,
    ID_CMD_SHOW_TOKEN_OBJECTS = 511,
    ID_CMD_QUERY_UNKNOWN_TOKEN = 512,
    ID_CMD_MANAGE_TASKS = 513,
    ID_CMD_CHANGE_PIN_TIMEOUT = 514,
    ID_CMD_TERMINAL_SETTINGS = 515,
    ID_CMD_INSTALL_FIREFOX = 516,
    ID_CMD_INSTALL_ENTRUST = 517,
    ID_CMD_VERSIONS = 518,
    ID_CMD_EXIT = wxID_EXIT,
    ID_CMD_ABOUT = wxID_ABOUT,
};

// One entry of a menu: a command (its switch null when it always exists) or, with id 0, a
// separator. Texts are untranslated literals; they are translated when the menu is built.
struct MenuCommandSpec {
    int id;
    const char* label;
    const char* help;
    bool ActionPermissions::*permission;
};

struct MenuSpec {
    const char* title;
    bool ActionPermissions::*permission; // null: always on the menu bar
    std::vector<MenuCommandSpec> commands;
};

// The menu bar's menus in their order.
const std::vector<MenuSpec>& MainMenuTable();
const MenuSpec& TokenMenuSpec();

// Builds one menu with the commands whose switches are on.
wxMenu* BuildMenu(const MenuSpec& spec, const ActionPermissions& permissions);

// Builds the menu bar: the menus whose switches are on, and always Help.
wxMenuBar* BuildMenuBar(const ActionPermissions& permissions);

// The enabled state, and where a rule says so the label and help text, of one command for
// the selected token. Empty texts keep what the command shows.
struct CommandState {
    int id;
    bool enabled;
    const char* label;
    const char* help;
};

// The states that the selected token gives the commands that exist. With no token selected (an
// empty record) every command that acts on a token is off.
std::vector<CommandState> TokenCommandStates(const CTokenState& token, const RecycleVerdict& recycle,
                                             bool initialiseAlsoTerminate, const ActionPermissions& permissions);

// The command that activating a token's row runs (whatever its own switch says), or 0.
int ActivationCommand(const CTokenState& token, const ActionPermissions& permissions);

// Applies states to every command of the menu that has one of their ids.
void ApplyCommandStates(wxMenu* menu, const std::vector<CommandState>& states);
void ApplyCommandStates(wxMenuBar* menuBar, const std::vector<CommandState>& states);
