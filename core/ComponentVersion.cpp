#include "core/ComponentVersion.h"

#include <wx/intl.h>

#include "core/Settings.h"
#include "platform/ExecutableInfo.h"

namespace {

wxString ComponentPath(const wxString& settingsKey, const wxString& fileName)
{
    const wxString registered = GetSettings().ReadSettingString(settingsKey, fileName);
    return wxString::FromUTF8(platform::FindComponentFile(registered.utf8_string()));
}

}  // namespace

bool ReadFileVersion(const wxString& path, wxString& version)
{
    uint32_t high = 0;
    uint32_t low = 0;
    if (path.empty() || !platform::ReadExecutableVersion(path.utf8_string(), high, low))
        return false;
    version = wxString::Format(_("%d.%d.%d.%d"), int(high >> 16), int(high & 0xFFFF), int(low >> 16), int(low & 0xFFFF));
    return true;
}

bool GetFileMachineType(const wxString& path, wxString& machine)
{
    std::string text;
    const bool read = !path.empty() && platform::ReadExecutableMachine(path.utf8_string(), text);
    machine = read ? wxString(text) : wxString("-");
    return read;
}

bool GetComponentFileVersion(const wxString& settingsKey, const wxString& fileName, wxString& version)
{
    version = _("unknown");
    return ReadFileVersion(ComponentPath(settingsKey, fileName), version);
}

bool GetComponentMachineType(const wxString& settingsKey, const wxString& fileName, wxString& machine)
{
    return GetFileMachineType(ComponentPath(settingsKey, fileName), machine);
}
