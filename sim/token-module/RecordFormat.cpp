/*
 * Turns the simulator's readers, tokens, PINs and objects into bracketed text sections of
 * key=value lines and reads them back. Writing goes through FieldWriter, which appends one escaped
 * or hexadecimal line per field and ends each section with a blank line; each whole file then gets
 * the end mark. Reading runs ParseWholeFile to split the text into sections, then uses one
 * FieldReader per section, on which each parse function first registers a destination per key and
 * then calls Read once. ParseReaders, ParseToken and ParseObjectFile fill a local copy and hand it
 * over only when everything parsed, so a refused file leaves the caller's value unchanged.
 */
#include "sim/token-module/RecordFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "platform/HexDigits.h"

namespace sim {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One bracketed section in file order; fields keep their order and their duplicates, which
// repeated keys such as history and challenge rely on.
struct Section {
    std::string name;
    Fields fields;
};

// Reversed by Unescape: a backslash is doubled and any byte outside printable ASCII becomes \xHH
// in upper-case hex, so a value never holds a newline that would split its line. Example: the
// bytes a, 0x0A and a backslash give the text a\x0A\\.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7E) {
            // Four characters plus the terminator; an unsigned char never needs more than two hex
            // digits.
            char code[5];
            std::snprintf(code, sizeof(code), "\\x%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Accepts only the two escapes Escape writes, a doubled backslash and \x with two hex digits; a
// lone trailing backslash or any other letter after it fails. out is cleared first, so after a
// failure it holds partial text.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // The x and both digits must follow, so index i+3 has to exist; a lower-case x is the only
        // form accepted.
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return false;
        const int high = platform::HexDigitValue(text[i + 2]);
        const int low = platform::HexDigitValue(text[i + 3]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

// Fields before the first section, lines without an equals sign and section lines not closed by a
// bracket fail the whole parse; blank lines and lines starting with # are skipped. Sections are
// appended to the caller's list.
bool ParseSections(const std::string& text, std::vector<Section>& sections)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of a CRLF line ending, so the bracket check and the values see
        // the bare line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            // Strips both brackets; "[]" gives an empty name, which none of the callers accepts.
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || sections.empty())
            return false;
        // Splits at the first equals sign only, so a value may contain one; the key is not
        // trimmed, so spaces around it make it an unknown key.
        sections.back().fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return true;
}

// Every file ends with this section. A file cut short (a full disk, a copy that broke off)
// may still end at a section or line boundary and parse; without its end mark it is
// refused as damaged instead of read in part.
const char kEndMark[] = "end";

std::string EndMark()
{
    return std::string("[") + kEndMark + "]\n";
}

// The sections of a whole file: its end mark is taken off the list.
bool ParseWholeFile(const std::string& text, std::vector<Section>& sections)
{
    // The end section must be last and empty; a section after it or a field inside it means the
    // text is not one complete file.
    if (!ParseSections(text, sections) || sections.empty() || sections.back().name != kEndMark ||
        !sections.back().fields.empty())
        return false;
    // Callers then see only data sections.
    sections.pop_back();
    return true;
}

// strtoull itself skips leading spaces and wraps a minus sign to a huge value, so these are
// refused first; overflow sets ERANGE and trailing characters leave end short of the terminator.
// Example: "-1" is refused instead of becoming 18446744073709551615.
bool ParseUnsigned(const std::string& text, unsigned long long& value, int base = 10)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

// Reads the fields of one section into typed destinations; a field that does not parse
// fails the whole file, an unknown field is skipped.
class FieldReader {
public:
    // Each registration stores a lambda holding a reference to its destination, so the destination
    // must still exist when Read runs; registering a key again replaces its parser.
    void Text(const std::string& key, std::string& to)
    {
        m_parsers[key] = [&to](const std::string& value) { return Unescape(value, to); };
    }
    void Bytes(const std::string& key, std::string& to)
    {
        m_parsers[key] = [&to](const std::string& value) { return FromHex(value, to); };
    }
    template <typename Number>
    void Unsigned(const std::string& key, Number& to, int base = 10)
    {
        m_parsers[key] = [&to, base](const std::string& value) {
            unsigned long long number = 0;
            // Number(~Number(0)) is the largest value of the destination type: for a uint8_t
            // field, "300" parses but exceeds 255 and fails rather than being truncated to 44.
            if (!ParseUnsigned(value, number, base) || number > static_cast<unsigned long long>(Number(~Number(0))))
                return false;
            to = static_cast<Number>(number);
            return true;
        };
    }
    void Flag(const std::string& key, bool& to)
    {
        m_parsers[key] = [&to](const std::string& value) {
            // Only the exact texts FieldWriter::Flag writes.
            if (value != "0" && value != "1")
                return false;
            to = value == "1";
            return true;
        };
    }
    void Signed(const std::string& key, long& to)
    {
        m_parsers[key] = [&to](const std::string& value) {
            errno = 0;
            char* end = nullptr;
            to = std::strtol(value.c_str(), &end, 10);
            // strtol on an empty string reads no digits yet leaves end at the terminator, so
            // emptiness is refused explicitly.
            return !value.empty() && errno == 0 && *end == '\0';
        };
    }
    // A key that may repeat; prefix keys ("attr.") receive the rest of the key too.
    void Each(const std::string& key, std::function<bool(const std::string& rest, const std::string& value)> parser)
    {
        m_prefixes[key] = std::move(parser);
    }

    // An exact key wins over prefixes; otherwise every prefix that starts the key gets the
    // remainder, and a key matched by none is skipped. A key repeated in the section is parsed
    // again, so for a single-valued field the last occurrence wins.
    bool Read(const Fields& fields) const
    {
        for (const auto& [key, value] : fields) {
            if (const auto parser = m_parsers.find(key); parser != m_parsers.end()) {
                if (!parser->second(value))
                    return false;
                continue;
            }
            for (const auto& [prefix, parser] : m_prefixes) {
                if (key.compare(0, prefix.size(), prefix) == 0 && !parser(key.substr(prefix.size()), value))
                    return false;
            }
        }
        return true;
    }

private:
    std::map<std::string, std::function<bool(const std::string&)>> m_parsers;
    std::map<std::string, std::function<bool(const std::string&, const std::string&)>> m_prefixes;
};

// Builds one section: the header line at construction, then one line per call in call order; the
// calls chain.
class FieldWriter {
public:
    explicit FieldWriter(const std::string& section) { m_out << '[' << section << "]\n"; }
    FieldWriter& Text(const std::string& key, const std::string& value)
    {
        m_out << key << '=' << Escape(value) << '\n';
        return *this;
    }
    FieldWriter& Bytes(const std::string& key, const std::string& value)
    {
        m_out << key << '=' << ToHex(value) << '\n';
        return *this;
    }
    template <typename Value>
    FieldWriter& Number(const std::string& key, Value value)
    {
        // Unary plus promotes uint8_t and other character types to int, so they are written as
        // digits rather than as raw characters.
        m_out << key << '=' << +value << '\n';
        return *this;
    }
    FieldWriter& Flag(const std::string& key, bool value) { return Number(key, value ? 1 : 0); }
    // The trailing blank line separates sections; the parser skips it.
    std::string Str() const { return m_out.str() + "\n"; }

private:
    std::ostringstream m_out;
};

// Prefix followed by the type as eight upper-case hex digits: "attr." with type 0x11 gives
// attr.00000011. ParseAttributeKey requires exactly this width.
std::string AttributeKey(const char* prefix, CK_ATTRIBUTE_TYPE type)
{
    char key[32];
    std::snprintf(key, sizeof(key), "%s%08lX", prefix, type);
    return key;
}

// Writes the same keys ReadPolicy registers; a policy field added to one must be added to the
// other, or it is lost on reading.
void WritePolicy(FieldWriter& out, const SimPolicy& policy)
{
    out.Flag("policy.inForce", policy.inForce)
        .Number("policy.version", policy.version)
        .Number("policy.enabled", policy.enabled)
        .Number("policy.p1Threshold", policy.p1Threshold)
        .Number("policy.p1CaseSensitive", policy.p1CaseSensitive)
        .Number("policy.p1FullPinCheck", policy.p1FullPinCheck)
        .Number("policy.p2NbClass", policy.p2NbClass)
        .Number("policy.p2PopMin", policy.p2PopMin)
        .Number("policy.p2MinLen", policy.p2MinLen)
        .Number("policy.p2ClassMask", policy.p2ClassMask)
        .Number("policy.p3Threshold", policy.p3Threshold)
        .Number("policy.p3HistorySize", policy.p3HistorySize)
        .Number("policy.p3CaseInsensitive", policy.p3CaseInsensitive)
        .Number("policy.p3LengthNormalize", policy.p3LengthNormalize)
        .Number("policy.p3StrictOnly", policy.p3StrictOnly)
        .Number("policy.p4IsWhiteList", policy.p4IsWhiteList)
        .Bytes("policy.p4CharList", policy.p4CharList)
        .Number("policy.offendingChar", policy.offendingChar);
}

void ReadPolicy(FieldReader& in, SimPolicy& policy)
{
    in.Flag("policy.inForce", policy.inForce);
    in.Unsigned("policy.version", policy.version);
    in.Unsigned("policy.enabled", policy.enabled);
    in.Unsigned("policy.p1Threshold", policy.p1Threshold);
    in.Unsigned("policy.p1CaseSensitive", policy.p1CaseSensitive);
    in.Unsigned("policy.p1FullPinCheck", policy.p1FullPinCheck);
    in.Unsigned("policy.p2NbClass", policy.p2NbClass);
    in.Unsigned("policy.p2PopMin", policy.p2PopMin);
    in.Unsigned("policy.p2MinLen", policy.p2MinLen);
    in.Unsigned("policy.p2ClassMask", policy.p2ClassMask);
    in.Unsigned("policy.p3Threshold", policy.p3Threshold);
    in.Unsigned("policy.p3HistorySize", policy.p3HistorySize);
    in.Unsigned("policy.p3CaseInsensitive", policy.p3CaseInsensitive);
    in.Unsigned("policy.p3LengthNormalize", policy.p3LengthNormalize);
    in.Unsigned("policy.p3StrictOnly", policy.p3StrictOnly);
    in.Unsigned("policy.p4IsWhiteList", policy.p4IsWhiteList);
    in.Bytes("policy.p4CharList", policy.p4CharList);
    in.Unsigned("policy.offendingChar", policy.offendingChar);
}

// Policy keys are written only while hasPolicy is set; each earlier PIN gets its own history line
// in stored order, and each challenge becomes one value of hex challenge, verifier and key wrap
// separated by spaces.
std::string FormatPin(const SimPin& pin)
{
    FieldWriter out("pin");
    out.Number("kind", pin.kind)
        .Number("objectId", pin.objectId)
        .Flag("initialised", pin.initialised)
        .Text("verifier", pin.verifier)
        .Text("keyWrap", pin.keyWrap)
        .Number("maxTries", pin.maxTries)
        .Number("triesLeft", pin.triesLeft)
        .Number("minLen", pin.minLen)
        .Number("maxLen", pin.maxLen)
        .Number("timeout", pin.timeout)
        .Text("lastChange", pin.lastChange)
        .Flag("toBeChanged", pin.toBeChanged)
        .Flag("onPinPad", pin.onPinPad)
        .Flag("enrolled", pin.enrolled)
        .Flag("secondFlag", pin.secondFlag)
        .Number("type", pin.type)
        .Flag("policy", pin.hasPolicy);
    if (pin.hasPolicy)
        WritePolicy(out, pin.policy);
    for (const auto& earlier : pin.history)
        out.Text("history", earlier);
    if (!pin.witness.empty())
        out.Bytes("witness", pin.witness);
    for (const auto& entry : pin.challenges)
        out.Text("challenge", ToHex(entry.challenge) + ' ' + entry.verifier + ' ' + entry.keyWrap);
    return out.Str();
}

// Registers every key FormatPin may write, policy keys included even when no policy was written;
// keys absent from the file keep the SimPin defaults. The last-change date must be exactly eight
// characters, the YYYYMMDD form TodayDate produces.
bool ParsePin(const Fields& fields, SimPin& pin)
{
    FieldReader in;
    in.Unsigned("kind", pin.kind);
    in.Unsigned("objectId", pin.objectId);
    in.Flag("initialised", pin.initialised);
    in.Text("verifier", pin.verifier);
    in.Text("keyWrap", pin.keyWrap);
    in.Unsigned("maxTries", pin.maxTries);
    in.Unsigned("triesLeft", pin.triesLeft);
    in.Unsigned("minLen", pin.minLen);
    in.Unsigned("maxLen", pin.maxLen);
    in.Signed("timeout", pin.timeout);
    in.Text("lastChange", pin.lastChange);
    in.Flag("toBeChanged", pin.toBeChanged);
    in.Flag("onPinPad", pin.onPinPad);
    in.Flag("enrolled", pin.enrolled);
    in.Flag("secondFlag", pin.secondFlag);
    in.Unsigned("type", pin.type);
    in.Flag("policy", pin.hasPolicy);
    ReadPolicy(in, pin.policy);
    // Registered as a prefix so the key may repeat; a non-empty remainder means a longer key such
    // as historyX and is refused. Lines are appended in file order.
    in.Each("history", [&pin](const std::string& rest, const std::string& value) {
        std::string earlier;
        if (!rest.empty() || !Unescape(value, earlier))
            return false;
        pin.history.push_back(earlier);
        return true;
    });
    in.Bytes("witness", pin.witness);
    // The hex challenge and the verifier are required words; the key wrap is read if a third word
    // is present and is not required.
    in.Each("challenge", [&pin](const std::string& rest, const std::string& value) {
        std::istringstream parts(value);
        std::string challenge;
        SimChallenge entry;
        if (!rest.empty() || !(parts >> challenge >> entry.verifier) || !FromHex(challenge, entry.challenge))
            return false;
        parts >> entry.keyWrap;
        pin.challenges.push_back(entry);
        return true;
    });
    return in.Read(fields) && pin.lastChange.size() == 8;
}

// Attributes are written as hex and sealed values as escaped text, each keyed by its attribute
// type.
std::string FormatObject(const SimObject& object)
{
    FieldWriter out("object");
    out.Number("id", object.id);
    for (const auto& [type, value] : object.attributes)
        out.Bytes(AttributeKey("attr.", type), value);
    for (const auto& [type, value] : object.sealed)
        out.Text(AttributeKey("sealed.", type), value);
    return out.Str();
}

// Accepts only the exact eight-digit width AttributeKey writes.
bool ParseAttributeKey(const std::string& rest, CK_ATTRIBUTE_TYPE& type)
{
    unsigned long long number = 0;
    if (rest.size() != 8 || !ParseUnsigned(rest, number, 16))
        return false;
    type = static_cast<CK_ATTRIBUTE_TYPE>(number);
    return true;
}

bool ParseObject(const Fields& fields, SimObject& object)
{
    FieldReader in;
    in.Unsigned("id", object.id);
    // object.attributes[type] creates the entry before FromHex fills it; a repeated type
    // overwrites the earlier value.
    in.Each("attr.", [&object](const std::string& rest, const std::string& value) {
        CK_ATTRIBUTE_TYPE type = 0;
        return ParseAttributeKey(rest, type) && FromHex(value, object.attributes[type]);
    });
    in.Each("sealed.", [&object](const std::string& rest, const std::string& value) {
        CK_ATTRIBUTE_TYPE type = 0;
        return ParseAttributeKey(rest, type) && Unescape(value, object.sealed[type]);
    });
    return in.Read(fields);
}

}  // namespace

// Upper-case digits, two per byte: the byte 0x3C becomes 3C.
std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// Builds into a local string, so bytes is replaced only on success.
bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2)
        return false;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::HexDigitValue(text[i]);
        const int low = platform::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    bytes = std::move(out);
    return true;
}

// One reader section per reader; the comment line at the top is skipped when read back.
std::string FormatReaders(const std::vector<SimReader>& readers)
{
    std::string text = "# Kestrova simulated readers\n\n";
    for (const auto& reader : readers) {
        text += FieldWriter("reader")
                    .Number("slot", reader.slot)
                    .Text("name", reader.name)
                    .Text("token", reader.token)
                    .Number("insertions", reader.insertions)
                    .Flag("undetermined", reader.undetermined)
                    .Flag("pinPad", reader.pinPad)
                    .Str();
    }
    return text + EndMark();
}

// Every section must be a reader section with a non-empty name. A file holding only the end mark
// gives an empty list.
bool ParseReaders(const std::string& text, std::vector<SimReader>& readers)
{
    std::vector<Section> sections;
    if (!ParseWholeFile(text, sections))
        return false;
    std::vector<SimReader> parsed;
    for (const auto& section : sections) {
        if (section.name != "reader")
            return false;
        SimReader reader;
        FieldReader in;
        in.Unsigned("slot", reader.slot);
        in.Text("name", reader.name);
        in.Text("token", reader.token);
        in.Unsigned("insertions", reader.insertions);
        in.Flag("undetermined", reader.undetermined);
        in.Flag("pinPad", reader.pinPad);
        if (!in.Read(section.fields) || reader.name.empty())
            return false;
        parsed.push_back(std::move(reader));
    }
    readers = std::move(parsed);
    return true;
}

// The token section comes first, as ParseToken requires; one section per PIN follows, then one per
// object while no object set is named.
std::string FormatToken(const SimToken& token)
{
    std::string text = "# Kestrova simulated token\n\n";
    text += FieldWriter("token")
                .Number("uid", token.uid)
                .Text("serial", token.serial)
                .Text("label", token.label)
                .Text("manufacturer", token.manufacturer)
                .Text("model", token.model)
                .Flag("recognised", token.recognised)
                .Flag("initialised", token.initialised)
                .Flag("writeProtected", token.writeProtected)
                .Flag("loginRequired", token.loginRequired)
                .Text("profile", token.profileName)
                .Number("publicSpace", token.publicSpace)
                .Number("privateSpace", token.privateSpace)
                .Number("keySlots", token.keySlots)
                .Number("nextObjectId", token.nextObjectId)
                .Number("profileObjectId", token.profileObjectId)
                .Text("objectSet", token.objectSet)
                .Str();
    for (const auto& pin : token.pins)
        text += FormatPin(pin);
    if (token.objectSet.empty()) {
        for (const auto& [id, object] : token.objects)
            text += FormatObject(*object);
    }
    return text + EndMark();
}

std::string FormatObjectFile(const SimObject& object)
{
    return "# Kestrova simulated token object\n\n" + FormatObject(object) + EndMark();
}

// Exactly one object section besides the end mark.
bool ParseObjectFile(const std::string& text, SimObject& object)
{
    std::vector<Section> sections;
    SimObject parsed;
    if (!ParseWholeFile(text, sections) || sections.size() != 1 || sections.front().name != "object" ||
        !ParseObject(sections.front().fields, parsed))
        return false;
    object = std::move(parsed);
    return true;
}

// The serial must be non-empty; after the token section only pin and object sections may follow,
// in any order, and any other section name refuses the file.
bool ParseToken(const std::string& text, SimToken& token)
{
    std::vector<Section> sections;
    if (!ParseWholeFile(text, sections) || sections.empty() || sections.front().name != "token")
        return false;
    SimToken parsed;
    FieldReader in;
    in.Unsigned("uid", parsed.uid);
    in.Text("serial", parsed.serial);
    in.Text("label", parsed.label);
    in.Text("manufacturer", parsed.manufacturer);
    in.Text("model", parsed.model);
    in.Flag("recognised", parsed.recognised);
    in.Flag("initialised", parsed.initialised);
    in.Flag("writeProtected", parsed.writeProtected);
    in.Flag("loginRequired", parsed.loginRequired);
    in.Text("profile", parsed.profileName);
    in.Unsigned("publicSpace", parsed.publicSpace);
    in.Unsigned("privateSpace", parsed.privateSpace);
    in.Unsigned("keySlots", parsed.keySlots);
    in.Unsigned("nextObjectId", parsed.nextObjectId);
    in.Unsigned("profileObjectId", parsed.profileObjectId);
    in.Text("objectSet", parsed.objectSet);
    if (!in.Read(sections.front().fields) || parsed.serial.empty())
        return false;
    for (size_t i = 1; i < sections.size(); ++i) {
        const auto& section = sections[i];
        if (section.name == "pin") {
            SimPin pin;
            if (!ParsePin(section.fields, pin))
                return false;
            parsed.pins.push_back(std::move(pin));
        } else if (section.name == "object") {
            // Two objects with one id would make a handle name either.
            SimObject object;
            if (!ParseObject(section.fields, object) || parsed.FindObject(object.id))
                return false;
            parsed.objects.Put(std::move(object));
        } else {
            return false;
        }
    }
    // Objects put in the file of a token that keeps them in files of their own (by hand) go
    // to files with its next change.
    const bool placedByHand = !parsed.objectSet.empty() && !parsed.objects.empty();
    parsed.objects.Settle();
    if (placedByHand)
        parsed.objects.Renew();
    token = std::move(parsed);
    return true;
}

}  // namespace sim
