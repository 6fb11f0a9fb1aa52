#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include "core/ByteBuffer.h"

struct CTokenProfile;

// What a token's 8-byte model code decides for its initialisation dialog.
struct InitTokenModelRules {
    bool seriesCompletion = true; // the last byte is not 0xC0
    bool model19 = false;         // byte 0 is 0x19: PIN and PUK at most 15 bytes
    bool profileChoice = false;   // the user may choose the profile
};

// A model text shorter than 16 digits decodes to fewer bytes; the missing ones count as 0.
InitTokenModelRules JudgeInitTokenModel(const CByteBuffer& modelBytes, bool wipeMode, bool changeProfileAllowed);

// Whether a profile designates a biometric card: its model list names a BIO model, or a
// multi-factor model with fewer than two PINs.
bool IsBiometricProfile(const CTokenProfile& profile);

// The byte lengths (UTF-8, the form the token receives) and equalities of the entries.
struct InitTokenEntries {
    size_t label = 0;
    size_t puk = 0;
    size_t pukConfirm = 0;
    size_t pin = 0;
    size_t pinConfirm = 0;
    bool pukEqual = false;
    bool pinEqual = false;
};

struct InitTokenLimits {
    int32_t pinMin = 0;
    int32_t pinMax = 0;
    int32_t pukMin = 0;
    int32_t pukMax = 0;
};

struct InitTokenChecks {
    bool labelValid = false;
    bool pukMin = false;
    bool pukMax = true;
    bool pukEqual = true;
    bool pinMin = false;
    bool pinMax = true;
    bool pinEqual = true;

    bool operator==(const InitTokenChecks& other) const;
    bool operator!=(const InitTokenChecks& other) const { return !(*this == other); }
    bool PukHolds() const { return pukMin && pukMax && pukEqual; }
    bool PinHolds() const { return pinMin && pinMax && pinEqual; }
    // The lengths and equalities that a token needs: the PIN's only when one is set.
    bool LengthsHold(bool pinChecked) const { return PukHolds() && (!pinChecked || PinHolds()); }
};

// The token label field holds at most this many bytes, the size of the token's label.
constexpr size_t kTokenLabelBytes = 32;

// Wipe mode has no PUK confirmation; without PIN fields the PIN results hold.
InitTokenChecks EvaluateInitTokenEntries(const InitTokenEntries& entries, const InitTokenLimits& limits,
                                         bool wipeMode, bool withoutPin);

// Whether OK may be pressed. The PIN and its policy count only when a PIN is set.
bool InitTokenAcceptable(const InitTokenChecks& checks, bool pinRequested, bool withoutPin, bool pukVerdict,
                         bool pinVerdict);

// The folder the user chose, without trailing separators; false, with the message for the
// user, when it cannot serve as a folder of CA certificates.
bool AcceptCaFolder(const wxString& chosen, wxString& folder, wxString& problem);

// The CA folder as the dialog's field shows it: the folder, one separator and the patterns of
// the certificate files read from it.
wxString CaFieldText(const wxString& folder);
// The folder back from the field's text; the text itself when it holds no pattern.
wxString CaFolderFromField(const wxString& fieldText);
