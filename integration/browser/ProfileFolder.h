#pragma once

#include <string>

#include "integration/browser/RegistrationError.h"
#include "platform/SaveTarget.h"

// The profile folder that NSS changes the module list in, judged before NSS opens anything
// there and held: NSS is handed a name that reaches this folder and no other, so nothing put
// at the profile's path afterwards, by anyone, is written instead.
class ProfileFolder {
public:
    // None where this user may have NSS write in the folder at the path: it is reached through
    // links the one rule allows (SaveTarget), it is a folder of this user's that no one else may write in
    // (so no one else can put a file or link in it until NSS is done), and NSS's module list
    // and the file it rewrites that list through are, where they exist, regular files of this
    // user's with no other name. Else the reason.
    RegistrationError Open(const std::string& directory);

    // The folder's name to hand NSS, valid while this object lives.
    std::string HeldName() const { return platform::DescriptorPath(m_found.Folder()); }
    // Whether the folder holds a module list.
    bool HasModuleList() const;

private:
    platform::SaveTarget m_found;
};
