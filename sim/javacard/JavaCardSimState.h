#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class CStoreTransaction;
}

namespace simjc {

// A number as the settings write it: decimal, or hexadecimal after "0x".
bool ParseSimNumber(const std::string& text, uint32_t& value);

// How the stand-in Java Card library answers for the card in one reader.
struct ReaderAnswers {
    // Fixed identification bytes; without them a Java Card token identifies by its model id.
    std::optional<std::vector<uint8_t>> identification;
    uint32_t identifyResult = 0;
    uint32_t terminateResult = 0;
    uint32_t queryResult = 0;
    std::array<uint8_t, 4> appletVersion = {2, 2, 1, 0};
    uint8_t recyclesUsed = 0;
    uint8_t recyclesAllowed = 3;
    // A DER BIT STRING of card features; bits 21 and 22 mean secure messaging.
    std::vector<uint8_t> features = {0x03, 0x04, 0x00, 0x00, 0x00, 0x00};
    // The answer-to-reset that the PC/SC stand-in reports for the card in the reader; empty:
    // the reader is none of the PC/SC stand-in's.
    std::vector<uint8_t> atr;
};

// The stand-in's settings, kept in <machine root>/sim/javacard.conf so that kestrova-sim
// and the library in a running program share them.
class CJavaCardSimState {
public:
    static std::string FilePath();
    // The settings of a few readers take a few kilobytes; a larger file is refused unread.
    static constexpr size_t kMaxFileBytes = size_t{1} << 20;

    // A missing file gives the defaults; a file that does not parse is an error.
    static bool Load(CJavaCardSimState& state, std::string& error);
    // The same for the library stand-ins, which ask on every call: the file is read and parsed
    // again only once the store has seen it change.
    static bool LoadCurrent(CJavaCardSimState& state, std::string& error);
    // Under the simulated token store's lock: re-reads the file, applies the change, which may
    // also change the tokens, and writes the file back whole when the change says so. A file
    // that does not parse is left as it is.
    using Change = std::function<bool(CJavaCardSimState&, sim::CStoreTransaction&)>;
    static bool Update(const Change& change, std::string& error);

    std::string ToText() const;
    static bool FromText(const std::string& text, CJavaCardSimState& state, std::string& error);

    // One "key value..." setting of a reader, as the file and kestrova-sim write it.
    static bool ApplyAnswer(const std::string& setting, ReaderAnswers& answers);

    const ReaderAnswers& AnswersFor(const std::string& reader) const;

    uint32_t version = 8;
    // The table's stated length; without it, the entries that the version offers.
    std::optional<uint32_t> entryCount;
    std::map<std::string, ReaderAnswers> readers;
};

}  // namespace simjc
