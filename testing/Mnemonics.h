#pragma once

// Checks that every key a window offers with Alt reaches one control: two controls of one window
// on the same mnemonic make the key move between them instead of pressing either.

#include <string>
#include <vector>

class wxWindow;

namespace testing_support {

// The letter after a label's mnemonic mark, in lower case; 0 when the label has none ("&&" is
// an ampersand shown, not a mark).
wchar_t MnemonicOf(const std::wstring& label);

// The labels of the controls below root (buttons, check boxes, field captions) whose mnemonic an
// earlier control of the same window already uses, one each; the windows of their own below root
// (a box it opened) are left to their own check. Hidden controls take no keys and are left out.
std::vector<std::string> SharedMnemonics(wxWindow* root);

// Fails the running test when a dialog offers one mnemonic on two controls: looked at whenever a
// dialog comes on screen and whenever a test answers one without showing it.
void ExpectOneControlPerMnemonic(wxWindow* dialog);

}  // namespace testing_support
