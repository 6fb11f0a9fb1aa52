#include "platform/SecretInput.h"

#include <dlfcn.h>

namespace platform {

namespace {

// The toolkit is already loaded by the program; its functions are looked up rather than linked
// so that this layer needs no toolkit headers.
template <class Function>
Function Lookup(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

constexpr int kInputPurposePassword = 8;
constexpr int kInputHintNoSpellcheck = 1 << 1;
constexpr int kInputHintNoEmoji = 1 << 10;

}  // namespace

bool MarkSecretInput(void* nativeEntry)
{
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using SetInt = void (*)(void*, int);
    const auto entryType = Lookup<GetType>("gtk_entry_get_type");
    const auto isA = Lookup<IsA>("g_type_check_instance_is_a");
    const auto setPurpose = Lookup<SetInt>("gtk_entry_set_input_purpose");
    const auto setHints = Lookup<SetInt>("gtk_entry_set_input_hints");
    if (!nativeEntry || !entryType || !isA || !setPurpose || !setHints || !isA(nativeEntry, entryType()))
        return false;
    setPurpose(nativeEntry, kInputPurposePassword);
    setHints(nativeEntry, kInputHintNoSpellcheck | kInputHintNoEmoji);
    return true;
}

}  // namespace platform
