#include "integration/browser/ModuleRegistration.h"

#include <sys/stat.h>

#include "integration/browser/BrowserProgram.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/ProfileFolder.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"

namespace {

// NSS's module-database function and its operations.
using ModuleDbFunction = char** (*)(unsigned long function, char* parameters, void* arguments);
constexpr unsigned long kFind = 0;
constexpr unsigned long kRelease = 3;

// What NSS was always handed: both texts had to fit 260 bytes with their terminator.
constexpr size_t kNssTextLimit = 259;

const wchar_t* const kFilesKey = L"SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files";

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Owns the loaded soft-token library.
class SoftToken {
public:
    explicit SoftToken(const std::string& installFolder)
    {
        const std::string own = installFolder + "/" + platform::LibraryFileName("softokn3.dll");
        if (IsRegularFile(own))
            m_library = platform::OpenLibrary(own);
        if (!m_library)
            m_library = platform::OpenLibrary("softokn3.dll");
    }
    ~SoftToken() { platform::CloseLibrary(m_library); }
    SoftToken(const SoftToken&) = delete;
    SoftToken& operator=(const SoftToken&) = delete;

    ModuleDbFunction Function() const
    {
        return reinterpret_cast<ModuleDbFunction>(platform::LibrarySymbol(m_library, "NSC_ModuleDBFunc"));
    }

private:
    void* m_library = nullptr;
};

// Where the module file is found the way we load it ourselves; the bare file name when it is
// found nowhere.
std::string ModuleLocation(const std::string& moduleFile)
{
    for (const std::string& candidate : platform::LibraryCandidates(moduleFile)) {
        if (candidate.front() == '/' && IsRegularFile(candidate))
            return candidate;
    }
    return platform::LibraryFileName(moduleFile);
}

// A text NSS reads between double quotes: NSS takes a backslash as an escape and ends the text
// at a quote, so either would make it read another folder or file than ours.
bool QuotableForNss(const std::string& text)
{
    return text.find_first_of("\"\\") == std::string::npos;
}

// NSS's parameter that names the profile's folder.
std::string ConfigDirectory(const std::string& folder)
{
    return "configDir=\"sql:" + folder + "\"";
}

// The module by its name, as NSS writes it in the module strings it lists.
std::string ModuleNameString()
{
    return std::string("name=\"") + kBrowserModuleName + "\"";
}

// Whether any module entry of the database names our module: by its name, or by the module
// file it loads.
bool ModulePresent(ModuleDbFunction function, char* parameters, const std::string& fileName)
{
    char** list = function(kFind, parameters, nullptr);
    if (!list)
        return false;
    const std::string name = ModuleNameString();
    bool present = false;
    for (char** entry = list; *entry; ++entry) {
        const std::string moduleSpec = *entry;
        if (moduleSpec.find(fileName) != std::string::npos || moduleSpec.find(name) != std::string::npos)
            present = true;
    }
    function(kRelease, parameters, list);
    return present;
}

RegistrationError ChangeModule(NssModuleOperation operation, const std::string& browserPath, const std::string& moduleFile)
{
    // The folder of the browser's real program names its installation in profiles.ini and
    // holds the browser's own soft token.
    std::string program;
    std::string profile;
    RegistrationError error = RegistrationError::None;
    if (!FindBrowserProgram(browserPath, program, &error))
        return error;
    const std::string installFolder = FolderOf(program);
    if (!FindFirefoxProfile(installFolder, profile, &error))
        return error;
    // NSS would only refuse to open a database there; a profile that is no folder holds no
    // module to delete. One that is not this user's to write is left alone either way.
    ProfileFolder folder;
    error = folder.Open(profile);
    if (error == RegistrationError::ProfileFolderMissing || error == RegistrationError::ProfileNotFolder)
        return operation == NssModuleOperation::Delete ? RegistrationError::None : error;
    if (error != RegistrationError::None)
        return error;
    const std::string location = ModuleLocation(moduleFile);
    if (!QuotableForNss(profile) || !QuotableForNss(location))
        return RegistrationError::ProfilePathUnusable;
    // NSS is handed the folder judged, by a name that leads to no other; the profile's own path
    // keeps to the bound NSS's texts always had.
    std::string parameters = ConfigDirectory(folder.HeldName());
    // A delete names the module only, so it also removes an entry that loads the module file
    // from another place.
    const std::string name = ModuleNameString();
    std::string moduleSpec = operation == NssModuleOperation::Add ? "library=\"" + location + "\" " + name : name;
    if (ConfigDirectory(profile).size() > kNssTextLimit || moduleSpec.size() > kNssTextLimit)
        return RegistrationError::TextTooLong;

    SoftToken softToken(installFolder);
    const ModuleDbFunction function = softToken.Function();
    if (!function)
        return RegistrationError::NoSoftToken;
    // Asked for the modules of a folder without a module list, NSS writes one that names the
    // folder by the name it was handed; such a folder lists no module of ours anyway.
    const bool present =
        folder.HasModuleList() && ModulePresent(function, parameters.data(), platform::LibraryFileName(moduleFile));
    if (operation == NssModuleOperation::Delete && !present)
        return RegistrationError::None;
    return function(static_cast<unsigned long>(operation), parameters.data(), moduleSpec.data()) != nullptr
        ? RegistrationError::None
        : RegistrationError::DatabaseRefused;
}

}  // namespace

bool IsClientLibraryRegistered()
{
    platform::RegHandle key = nullptr;
    if (platform::RegistryOpenKey(platform::kRegistryMachineRoot, kFilesKey, platform::kRegistryQueryValue, &key)
        != platform::kRegistryOk)
        return false;
    uint32_t type = 0;
    uint32_t size = 0;
    const bool found = platform::RegistryQueryValue(key, L"ravavorered.dll", &type, nullptr, &size) == platform::kRegistryOk;
    platform::RegistryCloseKey(key);
    return found;
}

std::string ChosenModuleFile()
{
    return IsClientLibraryRegistered() ? "ravavorered.dll" : "quilmora.dll";
}

bool RegisterModuleWithNss(NssModuleOperation operation, const std::string& browserPath, const std::string& moduleFile,
                           RegistrationError* why)
{
    const RegistrationError error = ChangeModule(operation, browserPath, moduleFile);
    if (why)
        *why = error;
    return error == RegistrationError::None;
}

bool InstallInFirefoxProfile(const std::string& browserPath, RegistrationError* why)
{
    return RegisterModuleWithNss(NssModuleOperation::Add, browserPath, ChosenModuleFile(), why);
}

bool UninstallFromFirefoxProfile(const std::string& browserPath, RegistrationError* why)
{
    return RegisterModuleWithNss(NssModuleOperation::Delete, browserPath, ChosenModuleFile(), why);
}
