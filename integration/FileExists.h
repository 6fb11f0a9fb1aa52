#pragma once

#include <wx/string.h>

// True when the path names a file (not a folder) that can be opened for reading.
bool FileExists(const wxString& path);
