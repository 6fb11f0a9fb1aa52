#pragma once

#include <cstdint>

#include <wx/string.h>

class CTask;
class CTokenState;

// Where tasks live under HKEY_LOCAL_MACHINE (32-bit view): one key per task under "All cards",
// and under "Specific cards" one key per token (its token key) holding that token's tasks.
extern const char* const kAllCardsTasksKey;
extern const char* const kSpecificCardsTasksKey;

// Stores the task at the full key path below HKEY_LOCAL_MACHINE, creating the keys along it,
// as one write: the registry's result, and on a failure nothing is written.
uint32_t SaveTask(const CTask& task, const wxString& taskKeyPath);

// The token's key under "Specific cards": its 32 label bytes as upper-case hexadecimal, then,
// with the serial number, its 16 serial bytes the same way (64 or 96 characters).
wxString TokenKey(const CTokenState& token, bool withSerial);

// The label and serial number a token key stands for, each cut at its first NUL and without
// trailing white space. A short key gives what it holds: missing parts are empty.
void DecodeTokenKey(const wxString& tokenKey, wxString& label, wxString& serial);

// A task name becomes one registry key name: it may hold no backslash (which would nest keys)
// or control character, and at most 255 characters.
bool IsValidTaskName(const wxString& name);
