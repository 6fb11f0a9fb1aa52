/*
 * Finds the mnemonic key of each shown control below a window and reports the labels whose key an
 * earlier control already took. MnemonicOf reads one label. CollectMnemonics walks child windows
 * depth first, skipping top-level and hidden ones, and keeps the first label for each key in one
 * map for the whole walk.
 */
#include "testing/Mnemonics.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <map>

#include <wx/control.h>
#include <wx/toplevel.h>

namespace testing_support {

namespace {

void CollectMnemonics(wxWindow* window, std::map<wchar_t, std::string>& first, std::vector<std::string>& shared)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown())
            continue;
        if (auto* control = dynamic_cast<wxControl*>(child)) {
            const wxString label = control->GetLabel();
            const wchar_t key = MnemonicOf(label.ToStdWstring());
            // emplace leaves the first label in place, so a third control on the same key is also
            // reported against the first.
            if (key && !first.emplace(key, label.utf8_string()).second)
                shared.push_back(first[key] + " / " + label.utf8_string());
        }
        CollectMnemonics(child, first, shared);
    }
}

}  // namespace

wchar_t MnemonicOf(const std::wstring& label)
{
    // Stopping at i + 1 < size leaves a trailing '&' unread, so a label that ends in one has no
    // mnemonic.
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != L'&')
            continue;
        if (label[i + 1] == L'&') {
            ++i;
            continue;
        }
        // An ampersand before a space is shown as it stands.
        return std::iswspace(label[i + 1]) ? 0 : static_cast<wchar_t>(std::towlower(label[i + 1]));
    }
    return 0;
}

std::vector<std::string> SharedMnemonics(wxWindow* root)
{
    std::map<wchar_t, std::string> first;
    std::vector<std::string> shared;
    if (root)
        CollectMnemonics(root, first, shared);
    return shared;
}

void ExpectOneControlPerMnemonic(wxWindow* dialog)
{
    for (const std::string& pair : SharedMnemonics(dialog))
        ADD_FAILURE() << "\"" << dialog->GetLabel().utf8_string() << "\" has two controls on one mnemonic: " << pair;
}

}  // namespace testing_support
