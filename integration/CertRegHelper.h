#pragma once

#include <cstddef>

#include <wx/arrstr.h>

// How many of the tasks at these key paths are switched on: a task without "Enabled" counts,
// one whose key cannot be opened does not.
size_t CountEnabledTasks(const wxArrayString& taskKeyPaths);

// The certificate-registration program runs only while it is activated (its Run value is not
// empty) and some task is switched on: a running instance is told to end otherwise, and an
// activated program that does not run is recorded in the Run key again and started.
void UpdateCertRegHelper(size_t enabledTasks);
