/*
 * Implements the three entries of the simulated Java Card library and the versioned table that
 * exposes them. Each entry first returns the status word configured for its reader, if one is set.
 * It then consults the simulated token in that reader, and otherwise answers from the reader's
 * configured values. TerminateApplet is the only entry that writes: it counts a recycle and blanks
 * the token within one store change. FunctionTable reloads the settings on each call and fills
 * only the slots the configured version offers.
 */
#include "sim/javacard/JavaCardSimEntries.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/javacard/JavaCardSimState.h"
#include "sim/javacard/SimTokenAccess.h"
#include "sim/token-module/StoreChanges.h"
#include "sim/token-module/StoreTransaction.h"

namespace simjc {

namespace {

// Slot 0 holds the header and the slots up to JC_SLOT_QUERY_CARD_INFO hold entries, hence one more
// than that index.
constexpr size_t TABLE_SLOTS = JC_SLOT_QUERY_CARD_INFO + 1;

// Settings that cannot be loaded count as no configuration, so the entries answer with defaults
// instead of failing.
ReaderAnswers AnswersFor(const char* reader)
{
    CJavaCardSimState state;
    std::string error;
    if (!CJavaCardSimState::LoadCurrent(state, error))
        return ReaderAnswers();
    return state.AnswersFor(reader);
}

// Maps a version to the highest entry slot it offers. Any version below
// JC_VERSION_TERMINATE_APPLET gets only the identify entry.
uint32_t EntryCountFor(uint32_t version)
{
    if (version >= JC_VERSION_QUERY_CARD_INFO)
        return JC_SLOT_QUERY_CARD_INFO;
    if (version >= JC_VERSION_TERMINATE_APPLET)
        return JC_SLOT_TERMINATE_APPLET;
    return JC_SLOT_IDENTIFY_CARD;
}

// The library talks to Java Cards only: for any other card in the reader it answers as for
// an empty reader.
bool JavaCardIn(const char* reader)
{
    SimToken token;
    return FindToken(reader, token) && token.javaCard;
}

}  // namespace

uint32_t IdentifyCard(const char* reader, unsigned char* identification, uint32_t* length)
{
    // The answers, the readers and the token looked up together: the store's notices are read once.
    const sim::CStoreChanges::Moment moment;
    if (!reader || !identification || !length)
        return SW_BAD_PARAMETER;
    // A configured nonzero identify-result is returned before the token is looked up, so it
    // applies even to an empty reader.
    const ReaderAnswers answers = AnswersFor(reader);
    if (answers.identifyResult != 0)
        return answers.identifyResult;
    SimToken token;
    // Without a token in the reader the call fails, even when an identification is configured.
    if (!FindToken(reader, token))
        return SW_NOT_FOUND;
    std::vector<uint8_t> bytes;
    // A configured identification is returned for any card type. Otherwise only a Java Card's
    // model identifier is used.
    if (answers.identification)
        bytes = *answers.identification;
    else if (token.javaCard)
        bytes = token.modelId;
    else
        return SW_NOT_FOUND;
    // The caller says how much its buffer holds; an identification that does not fit is
    // refused rather than cut short.
    if (bytes.size() > *length) {
        *length = static_cast<uint32_t>(bytes.size());
        // Example: a 10-byte identification with *length 8 gives SW_WRONG_LENGTH and sets *length
        // to 10, the size the caller must provide.
        return SW_WRONG_LENGTH;
    }
    std::memcpy(identification, bytes.data(), bytes.size());
    *length = static_cast<uint32_t>(bytes.size());
    return 0;
}

uint32_t TerminateApplet(const char* reader)
{
    if (!reader)
        return SW_BAD_PARAMETER;
    const ReaderAnswers answers = AnswersFor(reader);
    if (answers.terminateResult != 0)
        return answers.terminateResult;
    // The configured terminate-result is checked before the card is, as in IdentifyCard.
    if (!JavaCardIn(reader))
        return SW_NOT_FOUND;
    uint32_t result = 0;
    std::string error;
    const bool changed = CJavaCardSimState::Update(
        [&](CJavaCardSimState& state, sim::CStoreTransaction& transaction) {
            // emplace inserts only when the reader has no section yet, seeding it with the answers
            // read above. An existing section is taken from the state that Update loaded from the
            // file.
            ReaderAnswers& stored = state.readers.emplace(reader, answers).first->second;
            // Example: recycles 3/3 is refused with SW_CONDITIONS_NOT_SATISFIED, while 2/3 blanks
            // the token and stores 3/3.
            if (stored.recyclesUsed >= stored.recyclesAllowed)
                result = SW_CONDITIONS_NOT_SATISFIED;
            else if (!BlankToken(transaction, reader))
                result = SW_NOT_FOUND;
            else
                ++stored.recyclesUsed;
            // Returning false makes Update skip the write, so a refused or failed recycle leaves
            // the stored count unchanged.
            return result == 0;
        },
        error);
    // A status set inside the change takes precedence. Otherwise a change that was not written,
    // through a load, write or store failure, becomes SW_UNKNOWN_ERROR.
    return result != 0 ? result : changed ? 0 : SW_UNKNOWN_ERROR;
}

uint32_t QueryCardInfo(const char* reader, uint32_t item, void* data, uint32_t* size)
{
    // The answers, the readers and the token looked up together: the store's notices are read once.
    const sim::CStoreChanges::Moment moment;
    if (!reader || !data || !size)
        return SW_BAD_PARAMETER;
    const ReaderAnswers answers = AnswersFor(reader);
    if (answers.queryResult != 0)
        return answers.queryResult;
    if (!JavaCardIn(reader))
        return SW_NOT_FOUND;
    switch (item) {
    case JC_ITEM_APPLET_VERSION:
        // The applet version is copied whole; a smaller buffer is refused, and *size becomes the
        // number of bytes written.
        if (*size < answers.appletVersion.size())
            return SW_WRONG_LENGTH;
        std::memcpy(data, answers.appletVersion.data(), answers.appletVersion.size());
        *size = static_cast<uint32_t>(answers.appletVersion.size());
        return 0;
    case JC_ITEM_RECYCLE_COUNTER: {
        if (*size < 2)
            return SW_WRONG_LENGTH;
        auto* bytes = static_cast<unsigned char*>(data);
        // Two bytes are returned: the used count, then the allowed count plus one.
        bytes[0] = answers.recyclesUsed;
        bytes[1] = static_cast<unsigned char>(answers.recyclesAllowed + 1);
        *size = 2;
        return 0;
    }
    case JC_ITEM_CARD_FEATURES: {
        // For features, data receives a pointer to a new block, so the buffer must hold a pointer;
        // *size becomes the feature length.
        if (*size < sizeof(void*))
            return SW_WRONG_LENGTH;
        // The caller releases the block with free().
        void* block = std::malloc(answers.features.empty() ? 1 : answers.features.size());
        if (!block)
            return SW_UNKNOWN_ERROR;
        std::memcpy(block, answers.features.data(), answers.features.size());
        *static_cast<void**>(data) = block;
        *size = static_cast<uint32_t>(answers.features.size());
        return 0;
    }
    default:
        return SW_BAD_PARAMETER;
    }
}

const JcTableSlot* FunctionTable()
{
    // The table is static and is rewritten on every call from the current settings, so all
    // returned pointers show the latest call's version.
    static JcTableSlot table[TABLE_SLOTS];
    CJavaCardSimState state;
    std::string error;
    // A load failure leaves the default-constructed state, so the table follows the default
    // version.
    CJavaCardSimState::LoadCurrent(state, error);
    const uint32_t count = EntryCountFor(state.version);
    // The header states the configured entry count when one is set, or else the count the version
    // implies. Only the version decides which slots are filled.
    table[0].header = {state.version, state.entryCount.value_or(count)};
    table[JC_SLOT_IDENTIFY_CARD].entry = reinterpret_cast<void*>(&IdentifyCard);
    table[JC_SLOT_TERMINATE_APPLET].entry =
        count >= JC_SLOT_TERMINATE_APPLET ? reinterpret_cast<void*>(&TerminateApplet) : nullptr;
    table[JC_SLOT_QUERY_CARD_INFO].entry =
        count >= JC_SLOT_QUERY_CARD_INFO ? reinterpret_cast<void*>(&QueryCardInfo) : nullptr;
    return table;
}

}  // namespace simjc
