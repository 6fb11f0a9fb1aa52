/*
 * Finds a component's file by the name registered in settings, or else its bare file name, and
 * reads its version and machine type. Each lookup goes from that name to FindComponentFile, then
 * to ReadExecutableInfo or ReadExecutableMachine. An empty path from the finder means no file, and
 * each reader then reports failure.
 */
#include "core/ComponentVersion.h"

#include <wx/intl.h>

#include "core/Settings.h"
#include "platform/ExecutableInfo.h"

namespace {

wxString RegisteredName(const wxString& settingsKey, const wxString& fileName)
{
    // The file name is the fallback when the settings key holds nothing.
    return GetSettings().ReadSettingString(settingsKey, fileName);
}

wxString ComponentPath(const wxString& settingsKey, const wxString& fileName)
{
    return wxString::FromUTF8(platform::FindComponentFile(RegisteredName(settingsKey, fileName).utf8_string()));
}

}  // namespace

wxString VersionText(const platform::ExecutableInfo& info)
{
    const uint32_t high = info.versionHigh;
    const uint32_t low = info.versionLow;
    return wxString::Format(_("%d.%d.%d.%d"), int(high >> 16), int(high & 0xFFFF), int(low >> 16), int(low & 0xFFFF));
}

bool ReadFileVersion(const wxString& path, wxString& version)
{
    if (path.empty())
        return false;
    const platform::ExecutableInfo info = platform::ReadExecutableInfo(path.utf8_string());
    if (!info.hasVersion)
        return false;
    version = VersionText(info);
    return true;
}

ComponentFile ReadComponentFile(const wxString& settingsKey, const wxString& fileName, const ComponentFile* alreadyRead)
{
    ComponentFile file;
    const wxString registered = RegisteredName(settingsKey, fileName);
    file.path = wxString::FromUTF8(platform::FindComponentFile(registered.utf8_string()));
    // An empty path never counts as the same file, so a missing component is never taken for the
    // earlier one.
    if (alreadyRead && !file.path.empty() && alreadyRead->path == file.path)
        return *alreadyRead;
    if (!file.path.empty())
        file.info = platform::ReadExecutableInfo(file.path.utf8_string());
    return file;
}

bool GetFileMachineType(const wxString& path, wxString& machine)
{
    std::string text;
    const bool read = !path.empty() && platform::ReadExecutableMachine(path.utf8_string(), text);
    // Callers always get text: "-" stands in when the path is empty or the image cannot be read.
    machine = read ? wxString(text) : wxString("-");
    return read;
}

bool GetComponentFileVersion(const wxString& settingsKey, const wxString& fileName, wxString& version)
{
    // Set first because ReadFileVersion leaves the text alone on failure, so a failed read shows
    // "unknown".
    version = _("unknown");
    return ReadFileVersion(ComponentPath(settingsKey, fileName), version);
}

bool GetComponentMachineType(const wxString& settingsKey, const wxString& fileName, wxString& machine)
{
    return GetFileMachineType(ComponentPath(settingsKey, fileName), machine);
}
