#pragma once

#include <wx/string.h>

#include "platform/ExecutableInfo.h"

// The version and machine type of a product component's file, found through its settings key
// (a path registered under the product's "Files" key) or, without one, by its bare file name.
// The about box and the version report read components this way.

// True and the version text ("2.0.0.0") when the file version can be read; false and the
// translated "unknown" otherwise.
bool GetComponentFileVersion(const wxString& settingsKey, const wxString& fileName, wxString& version);

// True and "x32", "ia64", "x64" or "-" when the component's file is a readable executable image.
bool GetComponentMachineType(const wxString& settingsKey, const wxString& fileName, wxString& machine);

// The version text of the file at the path; false, leaving the text unchanged, when it has none.
bool ReadFileVersion(const wxString& path, wxString& version);

// The machine text of the file at the path ("-" first); false when it is no executable image.
bool GetFileMachineType(const wxString& path, wxString& machine);

// One component's file, found as above, and what its single read showed.
struct ComponentFile {
    wxString path;  // empty when the component has no file
    platform::ExecutableInfo info;
};

// Reads the component's file; when it is the file already read (a component's 64-bit twin
// names the same file on this system), that read is taken again instead of a second one.
ComponentFile ReadComponentFile(const wxString& settingsKey, const wxString& fileName,
                                const ComponentFile* alreadyRead = nullptr);

// The version text ("2.0.0.0") of a file that has a version.
wxString VersionText(const platform::ExecutableInfo& info);
