/*
 * Turns each RegistrationError into a short English reason, tells which reasons are refusals of
 * the profile folder itself, and wraps a reason into the full message for a failed install or
 * uninstall. The reasons are written in lower case and without a final stop, so they read inside
 * the parentheses that RegistrationFailureText puts around them.
 */
#include "integration/browser/RegistrationError.h"

#include "integration/browser/BrowserProtocol.h"

// Returns string literals, so the pointer stays valid for the whole run and the caller never frees
// it.
const char* RegistrationErrorText(RegistrationError error)
{
    switch (error) {
    // None is success and has no reason to give.
    case RegistrationError::None:
        return "";
    case RegistrationError::PathNotAbsolute:
        return "the browser's path is not absolute";
    case RegistrationError::ProgramMissing:
        return "no browser program is there";
    case RegistrationError::ProgramNotRegular:
        return "the browser program is not a regular file";
    case RegistrationError::ProgramUnreadable:
        return "the browser program cannot be read";
    case RegistrationError::WrapperStartsUnknown:
        return "its wrapper script starts a program that cannot be told without running it";
    case RegistrationError::WrapperStartsMissing:
        return "the program its wrapper script starts does not exist";
    case RegistrationError::ProgramNotExecutable:
        return "the browser program is not executable";
    case RegistrationError::WrapperLoop:
        return "its wrapper scripts start each other in a loop";
    case RegistrationError::NoHomeFolder:
        return "the home folder is not known";
    case RegistrationError::NoProfilesIni:
        return "Firefox has no profiles.ini yet";
    case RegistrationError::ProfilesIniNotRegular:
        return "profiles.ini is not a regular file";
    case RegistrationError::ProfilesIniTooLarge:
        return "profiles.ini is too large";
    case RegistrationError::ProfilesIniUnreadable:
        return "profiles.ini cannot be read";
    case RegistrationError::InstallsIniNotRegular:
        return "installs.ini is not a regular file";
    case RegistrationError::InstallsIniTooLarge:
        return "installs.ini is too large";
    case RegistrationError::InstallsIniUnreadable:
        return "installs.ini cannot be read";
    // Two errors for the same missing default, told apart by what Firefox would then do: make a
    // new profile, or show its profile manager.
    case RegistrationError::NoDefaultProfile:
        return "profiles.ini marks no profile as the default, so Firefox would make a new profile";
    case RegistrationError::NoDefaultProfileToOpen:
        return "profiles.ini marks no profile as the default, so Firefox would show its profile manager";
    case RegistrationError::EmptyProfilePath:
        return "the default profile's path is empty";
    case RegistrationError::ProfileManagerAtStart:
        // Adjacent literals are joined at compile time into one string; the split only shortens
        // the source line.
        return "profiles.ini says StartWithLastProfile=0, so Firefox would ask which profile to open in its profile "
               "manager";
    case RegistrationError::ProfileManagerFromEnvironment:
        return "XRE_RESTART_TO_PROFILE_MANAGER is set, so Firefox would show its profile manager";
    case RegistrationError::ProfileResetFromEnvironment:
        return "MOZ_RESET_PROFILE_RESTART is set, so Firefox would open a new profile in place of this one";
    case RegistrationError::InstallDefaultRemoved:
        return "this Firefox's own profile was removed, so it would show its profile manager";
    case RegistrationError::InstallDefaultUnknown:
        return "this Firefox's own profile is not among the profiles of profiles.ini, so it would show its profile "
               "manager";
    // This and the two errors that follow are cases where Firefox would make a new profile instead
    // of opening the default one.
    case RegistrationError::ProfileNeverOpened:
        return "no Firefox has opened the default profile (it has no compatibility.ini), so this one would make a new "
               "profile";
    case RegistrationError::CompatibilityIniUnreadable:
        return "the default profile's compatibility.ini cannot be read";
    case RegistrationError::ProfileOfAnotherInstallation:
        return "another Firefox installation last opened the default profile, so this one would make a new profile";
    case RegistrationError::ProfileLockedToAnotherInstallation:
        return "the default profile is locked to another Firefox installation, so this one would make a new profile";
    case RegistrationError::ProfileFolderMissing:
        return "the profile folder is missing";
    case RegistrationError::ProfileNotFolder:
        return "the profile's path is not a folder";
    case RegistrationError::ProfileOfAnotherUser:
        return "the profile belongs to another user";
    case RegistrationError::ProfileLinkOfAnotherUser:
        return "the way to the profile leads through a link that another user made";
    case RegistrationError::ProfileOpenToOthers:
        return "other users may write in the profile folder";
    case RegistrationError::ModuleListNotPlain:
        return "the profile's module list (pkcs11.txt) is a link, has other names or is no regular file";
    case RegistrationError::ProfilePathUnusable:
        return "the profile's or the module's path holds a quote or a backslash, which NSS cannot take";
    case RegistrationError::TextTooLong:
        return "the profile's or the module's path is too long for NSS";
    case RegistrationError::NoSoftToken:
        return "NSS's soft token cannot be loaded";
    case RegistrationError::DatabaseRefused:
        return "the profile's module database refused the change";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // every listed value returns inside the switch.
    return "";
}

// True only for the four folder refusals: another user owns it, a link on the way was made by
// another user, others may write in it, or the module list is not a plain file. A missing profile,
// a failed read or an NSS refusal gives false.
bool RefusesTheProfile(RegistrationError error)
{
    return error == RegistrationError::ProfileOfAnotherUser || error == RegistrationError::ProfileLinkOfAnotherUser
        || error == RegistrationError::ProfileOpenToOthers || error == RegistrationError::ModuleListNotPlain;
}

std::string RegistrationFailureText(bool install, const std::string& browserPath, RegistrationError error)
{
    // Every error is wrapped the same way; ProfileFolderMissing gives " (the profile folder is
    // missing)".
    const std::string reason = std::string(" (") + RegistrationErrorText(error) + ")";
    // Install with "/usr/lib/firefox/firefox" and ProfileOpenToOthers gives "Cannot install in
    // browser: /usr/lib/firefox/firefox (other users may write in the profile folder)".
    if (install)
        return "Cannot install in browser: " + browserPath + reason;
    // An uninstall message names the command from browser_protocol rather than the browser's path,
    // so browserPath plays no part here.
    return std::string(browser_protocol::kUninstallCommand) + " failed" + reason;
}
