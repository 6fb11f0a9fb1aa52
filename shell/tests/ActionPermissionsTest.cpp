/*
 * Reads the action switches from the machine registry through ReadActionPermissions, then checks
 * the defaults, how each registry value turns a switch on or off, and that BuildMenuBar and
 * BuildMenu leave out what the switches forbid. The tasks switches also depend on a value under
 * the Files key, not only on their own values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <wx/menu.h>

#include "shell/ActionPermissions.h"
#include "shell/MainMenus.h"
#include "testing/RegistryFixture.h"

namespace {

// Section headers in the registry file text that Seed imports; each header is followed by the
// values it holds.
const std::string kActions = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Actions]\n";
const std::string kFiles = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Files]\n";

class ActionPermissionsTest : public registry_test::RegistryTest {};

TEST_F(ActionPermissionsTest, DefaultsWhenNothingIsConfigured)
{
    // With nothing seeded, every switch takes its default value.
    const ActionPermissions permissions = ReadActionPermissions();
    EXPECT_TRUE(permissions.tokenMenu);
    EXPECT_TRUE(permissions.changePin);
    EXPECT_FALSE(permissions.copyToSystemStore);
    // Without the task library there are no tasks to manage.
    EXPECT_FALSE(permissions.tasksMenu);
    EXPECT_FALSE(permissions.manageTasks);
}

TEST_F(ActionPermissionsTest, MenusFollowTheSwitchesOfTheHive)
{
    // TokenMenu, ChangePUKAction and ManageTasksAction at 0 turn those off; TasksMenu is absent,
    // yet the Files value alone turns the tasks menu on.
    Seed("Windows Registry Editor Version 5.00\n\n" + kActions +
         "\"TokenMenu\"=dword:00000000\n"
         "\"ChangePUKAction\"=dword:00000000\n"
         "\"IntegrationMenu\"=dword:00000000\n"
         "\"CopyIDToSystemAction\"=dword:00000001\n"
         "\"ManageTasksAction\"=dword:00000000\n\n" +
         kFiles + "\"faskelinx64.dll\"=\"faskelinx64.dll\"\n");
    const ActionPermissions permissions = ReadActionPermissions();
    EXPECT_FALSE(permissions.tokenMenu);
    EXPECT_FALSE(permissions.changePuk);
    EXPECT_TRUE(permissions.copyToSystemStore);
    EXPECT_TRUE(permissions.tasksMenu);
    EXPECT_FALSE(permissions.manageTasks);

    // The bar still has four menus with tokenMenu off, and Change PIN is absent from the bar
    // although changePin stays on.
    std::unique_ptr<wxMenuBar> bar(BuildMenuBar(permissions));
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&Digital IDs");
    EXPECT_EQ(bar->GetMenuLabel(1), "T&asks");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Options");
    EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
    EXPECT_FALSE(bar->FindItem(ID_CMD_MANAGE_TASKS));
    EXPECT_FALSE(bar->FindItem(ID_CMD_CHANGE_PIN));

    // The rows' pop-up still offers the Token menu's commands that exist.
    std::unique_ptr<wxMenu> popup(BuildMenu(TokenMenuSpec(), permissions));
    EXPECT_TRUE(popup->FindItem(ID_CMD_CHANGE_PIN));
    // changePuk is off, so the pop-up leaves Change PUK out while keeping Change PIN.
    EXPECT_FALSE(popup->FindItem(ID_CMD_CHANGE_PUK));
}

TEST_F(ActionPermissionsTest, TasksNeedTheTaskLibrary)
{
    // TasksMenu at 1 is not enough on its own: without the Files value both tasks switches stay
    // off.
    Seed("Windows Registry Editor Version 5.00\n\n" + kActions + "\"TasksMenu\"=dword:00000001\n");
    const ActionPermissions permissions = ReadActionPermissions();
    EXPECT_FALSE(permissions.tasksMenu);
    EXPECT_FALSE(permissions.manageTasks);
}

}  // namespace
