#pragma once

#include <functional>
#include <optional>

#include <wx/string.h>

#include "certs/DigitalIDLookup.h"

class wxWindow;

// Runs a scan of the user's stores, which looks every certificate up on the tokens, on a thread
// of its own behind a busy box with that text over owner: a store that another process holds
// makes it wait with the window answering. The records reach the sink on this thread once the
// scan has ended. Whether the scan could open its stores, and where it could not, the words that
// say so and why (the store's reason, such as a link of another user on its folder's path);
// nothing when a shut-down cut the wait short, and the sink then receives nothing.
std::optional<bool> ScanDigitalIDsOffGuiThread(wxWindow* owner, const wxString& text,
                                               std::function<bool(IDigitalIDSink&)> scan, IDigitalIDSink& sink,
                                               wxString& failure);
