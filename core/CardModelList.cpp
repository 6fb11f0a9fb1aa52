/*
 * Loads card models from the registry's Cards subkeys once, at construction, and matches an 8-byte
 * model id against them and then against the built-in table. A subkey becomes an entry only when
 * its ModelID string and its Model and Mask values of exactly 8 bytes can all be read. The
 * subkey's path becomes the display name. Matching compares only the bits each mask byte selects,
 * scores by the number of nonzero mask bytes, and keeps the highest score.
 */
#include "core/CardModelList.h"

#include "core/CardModelTable.h"

namespace CardMP {

namespace {

const wchar_t* const CARDS_KEY = L"Software\\Holvenar\\Kestrova\\2.0\\Cards";

bool ReadModelBytes(const Regwrapper::CRegistryKey& key, const wchar_t* name, CardModelBytes& bytes)
{
    CByteBuffer value;
    // A value that cannot be read, or has any other length, rejects the whole subkey.
    if (!key.ReadBinary(name, value) || value.GetSize() != CARD_MODEL_ID_SIZE)
        return false;
    value.CopyTo(bytes.data(), bytes.size(), 0);
    return true;
}

}  // namespace

CCardModelList::CCardModelList()
{
    Load();
}

CCardModelList::~CCardModelList()
{
    ClearEntries();
}

void CCardModelList::ClearEntries()
{
    m_entries.clear();
}

void CCardModelList::Load()
{
    Regwrapper::CRegistryKeyHandle cards =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, CARDS_KEY, KEY_READ);
    // Without the Cards key the list stays empty, and lookups use only the built-in table.
    if (!cards)
        return;
    for (Regwrapper::CRegistryKeyHandle subkey = cards->FirstSubkey(KEY_READ); subkey;
         subkey = cards->NextSubkey(KEY_READ)) {
        CardModelEntry entry;
        if (ReadEntry(subkey, entry))
            m_entries.push_back(entry);
    }
}

bool CCardModelList::ReadEntry(const Regwrapper::CRegistryKeyHandle& subkey, CardModelEntry& entry)
{
    // Reading into a local leaves the caller's entry untouched when any value is missing.
    CardModelEntry read;
    read.displayName = subkey->GetPath();
    if (!subkey->ReadString(L"ModelID", read.modelCode) || !ReadModelBytes(*subkey, L"Model", read.modelId) ||
        !ReadModelBytes(*subkey, L"Mask", read.mask))
        return false;
    entry = read;
    return true;
}

bool CCardModelList::MatchModel(const CardModelEntry& entry, const CardModelBytes& id, int* score)
{
    int matched = 0;
    for (size_t i = 0; i < CARD_MODEL_ID_SIZE; ++i) {
        const uint8_t mask = entry.mask[i];
        // A zero mask byte neither rejects the id nor adds to the score.
        if (mask == 0)
            continue;
        // Example: mask 0xF0 and entry byte 0x30 accept id byte 0x3A (0x30 either way) and reject
        // 0x4A (0x40).
        if ((id[i] & mask) != (entry.modelId[i] & mask))
            return false;
        ++matched;
    }
    if (score)
        *score = matched;
    return true;
}

bool CCardModelList::FindCardModel(const CByteBuffer& modelId, wxString& displayName, wxString& modelCode) const
{
    if (modelId.GetSize() != CARD_MODEL_ID_SIZE)
        return false;
    CardModelBytes id{};
    modelId.CopyTo(id.data(), id.size(), 0);

    const CardModelEntry* best = nullptr;
    int bestScore = 0;
    auto visit = [&](const std::vector<CardModelEntry>& entries) {
        for (const CardModelEntry& entry : entries) {
            int score = 0;
            // The strict comparison against a start of 0 means an all-zero mask never wins, and
            // the first entry with the top score keeps it.
            if (MatchModel(entry, id, &score) && score > bestScore) {
                best = &entry;
                bestScore = score;
            }
        }
    };
    visit(m_entries);
    visit(CardModelTable());
    if (!best)
        return false;
    displayName = best->displayName;
    modelCode = best->modelCode;
    return true;
}

}  // namespace CardMP
