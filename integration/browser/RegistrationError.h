#pragma once

#include <string>

// Why our module could not be added to or deleted from a browser's profile.
enum class RegistrationError {
    None,
    PathNotAbsolute,
    ProgramMissing,
    ProgramNotRegular,
    ProgramUnreadable,
    WrapperStartsUnknown,
    WrapperStartsMissing,
    ProgramNotExecutable,
    WrapperLoop,
    NoHomeFolder,
    NoProfilesIni,
    ProfilesIniNotRegular,
    ProfilesIniTooLarge,
    ProfilesIniUnreadable,
    InstallsIniNotRegular,
    InstallsIniTooLarge,
    InstallsIniUnreadable,
    NoDefaultProfile,
    NoDefaultProfileToOpen,
    EmptyProfilePath,
    ProfileManagerAtStart,
    ProfileManagerFromEnvironment,
    ProfileResetFromEnvironment,
    InstallDefaultRemoved,
    InstallDefaultUnknown,
    ProfileNeverOpened,
    CompatibilityIniUnreadable,
    ProfileOfAnotherInstallation,
    ProfileLockedToAnotherInstallation,
    ProfileFolderMissing,
    ProfileNotFolder,
    ProfileOfAnotherUser,
    ProfileLinkOfAnotherUser,
    ProfileOpenToOthers,
    ModuleListNotPlain,
    ProfilePathUnusable,
    TextTooLong,
    NoSoftToken,
    DatabaseRefused,
};

// One short clause that tells a person the reason ("the wrapper scripts start each other in a
// loop"); empty for None.
const char* RegistrationErrorText(RegistrationError error);

// Whether the error says the profile is not this user's to write (another user's, or one that
// others could change under the writer): no other way in, such as the browser started by this
// user on the same profile, may write it either.
bool RefusesTheProfile(RegistrationError error);

// The registrar's text of a failed install ("Cannot install in browser: PATH (REASON)") or
// uninstall ("DoUninstallFromBrowser failed (REASON)"), which Trevalo shows as well.
std::string RegistrationFailureText(bool install, const std::string& browserPath, RegistrationError error);
