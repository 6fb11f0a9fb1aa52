#pragma once

#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "core/SavedFile.h"
#include "tokenops/TokenObjectRecord.h"

// The object commands that the selected row allows. A command whose button does not exist
// (its switch is off) is simply never enabled.
struct ObjectCommandStates {
    bool view = false;
    bool save = false;
    bool editLabel = false;
};

ObjectCommandStates ObjectCommandsFor(const TokenObjectRecord& record, bool pinUsable);

// The "Type" column's text and the row's image index for a kind.
wxString KindText(TokenObjectKind kind);
int KindImage(TokenObjectKind kind);

// Writes an object's value to the file the user chose, the path as it is: a certificate as
// PEM text, any other object's bytes unchanged, as a new file renamed over the path
// (SaveWholeFile). A private object's value is written to a file of mode 0600, any other to a
// file of the ordinary mode. Every write and the close are checked.
// The save chooser's wildcard for an object other than a certificate, whose bytes are written
// as they are: text files for a value that is UTF-8 text, else binary files.
wxString DataObjectWildcard(const CByteBuffer& value);
SaveOutcome SaveObjectValue(const wxString& path, const CByteBuffer& value, bool certificate, bool privateObject);
