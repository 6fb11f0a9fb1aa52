/*
 * Reads a profile-string file piece by piece and keeps only the wanted keys. Bytes go from Take to
 * TakeMark once the first three are in, then to Decode, which turns UTF-16LE into UTF-8 and holds
 * back partial units. From there they go to TakeText, which stops at the first NUL, then to the
 * per-line state machine in TakeCharacter, and finally to EndLine, which records headers and adds
 * kept keys to m_kept. Finish must come last: it reads the mark of a file shorter than three
 * bytes, decodes the bytes held back and closes a last line that has no line end.
 */
#include "integration/browser/BrowserIniReader.h"

#include <algorithm>
#include <cstdint>

#include "integration/browser/BrowserIni.h"
#include "platform/TextEncoding.h"

namespace {

// The bytes that tell a file's mark.
constexpr size_t kMarkBytes = 3;

bool IsLineEnd(char character)
{
    return character == '\r' || character == '\n';
}

// Whether the two bytes are the first half of a UTF-16 surrogate pair, which decodes only
// together with the unit after it.
bool IsHighSurrogate(const char* unit)
{
    // The unit is little-endian, so its high byte is the second; high surrogates D800 to DBFF all
    // have D8 in the top six bits.
    return (static_cast<uint8_t>(unit[1]) & 0xFC) == 0xD8;
}

}  // namespace

BrowserIniReader::BrowserIniReader(BrowserIniKeys wanted) : m_wanted(std::move(wanted))
{
    // A key line longer than every wanted name cannot match, so TakeCharacter skips it once it
    // passes this length instead of buffering it.
    for (const std::string_view name : m_wanted.names)
        m_longestKey = std::max(m_longestKey, name.size());
}

bool BrowserIniReader::Take(std::string_view bytes)
{
    if (!m_marked) {
        // For example, a first piece of 2 bytes gives missing = 2, and Take returns before the
        // mark is read. A next piece of 5 bytes gives missing = 1; the mark is then read, and the
        // other 4 bytes are decoded after it.
        const size_t missing = std::min(kMarkBytes - m_undecoded.size(), bytes.size());
        m_undecoded.append(bytes.substr(0, missing));
        bytes.remove_prefix(missing);
        if (m_undecoded.size() < kMarkBytes)
            return true;
        // The bytes gathered behind the mark are decoded here, before the rest of this piece, so
        // the text keeps its order.
        TakeMark();
    }
    if (!m_ended)
        Decode(bytes, false);
    return !m_ended;
}

std::string BrowserIniReader::Finish()
{
    if (!m_marked)
        TakeMark();
    // With last set, the bytes held back for a later piece are decoded now.
    if (!m_ended)
        Decode({}, true);
    // Without this, a final line that has no CR or LF would never be kept.
    EndLine();
    return std::move(m_kept);
}

void BrowserIniReader::TakeMark()
{
    m_marked = true;
    const BrowserIniMark mark = BrowserIniMarkOf(m_undecoded);
    m_utf16 = mark.utf16;
    const std::string rest = m_undecoded.substr(mark.length);
    // Decode appends to m_undecoded in UTF-16, so it must be empty first. With FF FE plus one
    // byte, that one byte goes back in and waits for its partner.
    m_undecoded.clear();
    Decode(rest, false);
}

void BrowserIniReader::Decode(std::string_view bytes, bool last)
{
    if (!m_utf16) {
        TakeText(bytes);
        return;
    }
    // Whole units only, and a pair's first half with its second: decoded piece by piece, the
    // text is the one the whole file decodes to.
    m_undecoded.append(bytes);
    // For example, 7 bytes held and not last gives whole = 6. If bytes 4 and 5 are a high
    // surrogate, whole becomes 4 and 3 bytes wait for the next piece.
    size_t whole = last ? m_undecoded.size() : m_undecoded.size() & ~size_t{1};
    if (!last && whole >= 2 && IsHighSurrogate(m_undecoded.data() + whole - 2))
        whole -= 2;
    TakeText(platform::Utf8FromUtf16LeReplacing(reinterpret_cast<const uint8_t*>(m_undecoded.data()), whole));
    m_undecoded.erase(0, whole);
}

void BrowserIniReader::TakeText(std::string_view text)
{
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) {
        text = text.substr(0, end);
        // Once ended, Take returns false and no later byte is decoded.
        m_ended = true;
    }
    for (size_t at = 0; at < text.size();) {
        // The rest of a line that cannot count is passed over whole.
        if (m_state == LineState::Skipped) {
            // If no line end is found, npos is clamped to the size and the rest is dropped. If one
            // is found, it still goes to TakeCharacter so that EndLine resets the state.
            at = std::min(text.size(), text.find_first_of("\r\n", at));
            if (at == text.size())
                break;
        }
        TakeCharacter(text[at++]);
    }
}

void BrowserIniReader::TakeCharacter(char character)
{
    if (IsLineEnd(character)) {
        EndLine();
        return;
    }
    switch (m_state) {
    case LineState::Start:
        if (character == '#' || character == ';') {
            m_state = LineState::Skipped;
            return;
        }
        // Only a line's very first byte can make it a comment; after blanks, '#' or ';' begins
        // text.
        [[fallthrough]];
    case LineState::Blanks:
        if (kBrowserIniBlanks.find(character) != std::string_view::npos)
            m_state = LineState::Blanks;
        else
            BeginText(character);
        return;
    case LineState::Header:
        m_line += character;
        return;
    case LineState::Key:
        // With wanted names "Path" and "Default" the limit is 7, so a line "IsRelative=1" is
        // skipped at its eighth byte.
        if (character == '=')
            m_state = IsWantedKey(m_line) ? LineState::Value : LineState::Skipped;
        else if (m_line.size() == m_longestKey)
            m_state = LineState::Skipped;
        else
            m_line += character;
        return;
    case LineState::Value:
        // The value runs to the line end, a later '=' and trailing blanks included.
        m_value += character;
        return;
    case LineState::Skipped:
        return;
    }
}

void BrowserIniReader::BeginText(char character)
{
    // A header is read even in a group that is not wanted, since it may open one that is.
    if (character == '[') {
        m_state = LineState::Header;
        m_line.assign(1, character);
    } else if (character == '=' || !m_groupWanted) {
        // A line that begins with '=' holds no key.
        m_state = LineState::Skipped;
    } else {
        m_state = LineState::Key;
        m_line.assign(1, character);
    }
}

void BrowserIniReader::EndLine()
{
    if (m_state == LineState::Header) {
        const std::optional<std::string_view> name = BrowserIniGroupName(m_line);
        // A header that opens no group clears m_group, so its keys are dropped until the next good
        // header.
        m_group = name ? std::optional<std::string>(*name) : std::nullopt;
        m_groupWanted = m_group && m_wanted.groups(*m_group);
    } else if (m_state == LineState::Value) {
        // A header is written only when the kept group changes. Duplicate keys stay in line order,
        // so the later one still wins for a reader of the result.
        if (m_keptGroup != m_group) {
            m_kept += "[" + *m_group + "]\n";
            m_keptGroup = m_group;
        }
        m_kept += m_line + "=" + m_value + "\n";
    }
    m_state = LineState::Start;
    m_line.clear();
    m_value.clear();
}

bool BrowserIniReader::IsWantedKey(std::string_view key) const
{
    // Exact and case-sensitive, as the browser compares names.
    return std::find(m_wanted.names.begin(), m_wanted.names.end(), key) != m_wanted.names.end();
}
