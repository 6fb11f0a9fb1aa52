#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "core/RegistryKey.h"

namespace CardMP {

constexpr size_t CARD_MODEL_ID_SIZE = 8;
using CardModelBytes = std::array<uint8_t, CARD_MODEL_ID_SIZE>;

// One card model: the id a token reports and the mask of the id bytes that must match.
// A zero mask byte ignores that byte of the id.
struct CardModelEntry {
    wxString displayName;
    wxString modelCode;
    CardModelBytes modelId{};
    CardModelBytes mask{};
};

// The card models an administrator registered under the product's "Cards" key, consulted
// before the built-in table. Build one per lookup so that registry changes apply at once.
class CCardModelList {
public:
    CCardModelList();
    virtual ~CCardModelList();
    CCardModelList(const CCardModelList&) = delete;
    CCardModelList& operator=(const CCardModelList&) = delete;

    // The model whose mask covers the most bytes among those that match; registry entries
    // win ties over built-in rows, earlier entries over later ones. False, with the outputs
    // untouched, when the id is not 8 bytes long or nothing matches.
    bool FindCardModel(const CByteBuffer& modelId, wxString& displayName, wxString& modelCode) const;

    static bool MatchModel(const CardModelEntry& entry, const CardModelBytes& id, int* score);
    static bool ReadEntry(const Regwrapper::CRegistryKeyHandle& subkey, CardModelEntry& entry);

    const std::vector<CardModelEntry>& GetEntries() const { return m_entries; }

private:
    void Load();
    void ClearEntries();

    std::vector<CardModelEntry> m_entries;
};

}  // namespace CardMP
