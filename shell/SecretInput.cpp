/*
 * Marks a toolkit text entry as a password field with no-spellcheck and no-emoji hints. Both
 * setters are looked up at run time and the widget's type is checked first; any failure returns
 * false and leaves the widget untouched.
 */
#include "shell/SecretInput.h"

#include "shell/ToolkitSymbols.h"

namespace {

constexpr int kInputPurposePassword = 8;
constexpr int kInputHintNoSpellcheck = 1 << 1;
constexpr int kInputHintNoEmoji = 1 << 10;

}  // namespace

bool MarkSecretInput(void* nativeEntry)
{
    using SetInt = void (*)(void*, int);
    const auto setPurpose = LookupToolkit<SetInt>("gtk_entry_set_input_purpose");
    const auto setHints = LookupToolkit<SetInt>("gtk_entry_set_input_hints");
    if (!setPurpose || !setHints || !IsToolkitInstance(nativeEntry, "gtk_entry_get_type"))
        return false;
    setPurpose(nativeEntry, kInputPurposePassword);
    setHints(nativeEntry, kInputHintNoSpellcheck | kInputHintNoEmoji);
    return true;
}
