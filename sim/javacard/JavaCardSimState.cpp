#include "sim/javacard/JavaCardSimState.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "sim/javacard/SimTokenAccess.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"

namespace simjc {

namespace {

const char kFileName[] = "javacard.conf";

// Writes two uppercase hex digits per byte, e.g. {0x3B, 0x0A} gives "3B0A"; an empty vector gives
// an empty string.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (const uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    // Odd lengths are refused. An empty text is valid and yields no bytes.
    if (text.size() % 2 != 0)
        return false;
    std::vector<uint8_t> parsed;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // The isxdigit checks stop sscanf from accepting a sign, a space or a single digit inside
        // a pair.
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1 || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        parsed.push_back(static_cast<uint8_t>(value));
    }
    // bytes changes only when the whole text parsed.
    bytes = parsed;
    return true;
}

bool ParseByte(const std::string& text, uint8_t& value)
{
    uint32_t number = 0;
    // Accepts any form that ParseSimNumber takes, limited to 0 through 255.
    if (!ParseSimNumber(text, number) || number > 0xFF)
        return false;
    value = static_cast<uint8_t>(number);
    return true;
}

// One "key value..." line of a reader section.
bool ParseAnswer(std::istringstream& words, const std::string& key, ReaderAnswers& answers)
{
    // Only the first value word is read here; ApplyAnswer refuses anything after it.
    std::string a;
    words >> a;
    if (key == "identification") {
        if (a == "auto") {
            answers.identification.reset();
            return true;
        }
        std::vector<uint8_t> bytes;
        if (!ParseHex(a, bytes))
            return false;
        answers.identification = bytes;
        return true;
    }
    if (key == "identify-result")
        return ParseSimNumber(a, answers.identifyResult);
    if (key == "terminate-result")
        return ParseSimNumber(a, answers.terminateResult);
    if (key == "query-result")
        return ParseSimNumber(a, answers.queryResult);
    if (key == "features")
        return ParseHex(a, answers.features);
    if (key == "atr") {
        // atr none clears the value. A hex value needs at least one byte, since an empty atr would
        // be written back as none.
        answers.atr.clear();
        return a == "none" || (ParseHex(a, answers.atr) && !answers.atr.empty());
    }
    if (key == "applet-version") {
        unsigned v[4];
        char tail = 0;
        if (std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
            return false;
        // Components are stored as they pass, so a later component above 255 leaves the earlier
        // ones changed. The callers parse into a copy they can discard.
        for (int i = 0; i < 4; ++i) {
            if (v[i] > 0xFF)
                return false;
            answers.appletVersion[i] = static_cast<uint8_t>(v[i]);
        }
        return true;
    }
    if (key == "recycles") {
        // "2/5" sets 2 used and 5 allowed, and each half must be a byte. If the second half fails,
        // the first half stays stored.
        const size_t slash = a.find('/');
        return slash != std::string::npos && ParseByte(a.substr(0, slash), answers.recyclesUsed) &&
               ParseByte(a.substr(slash + 1), answers.recyclesAllowed);
    }
    return false;
}

}  // namespace

bool CJavaCardSimState::ApplyAnswer(const std::string& setting, ReaderAnswers& answers)
{
    // The first word picks the key. The setting is valid only when its value parses and no word
    // follows, so "atr 3B 00" is refused.
    std::istringstream words(setting);
    std::string key;
    words >> key;
    std::string rest;
    return ParseAnswer(words, key, answers) && !(words >> rest);
}

bool ParseSimNumber(const std::string& text, uint32_t& value)
{
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, e.g. "0x6A82".
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Empty text, trailing characters and values above 32 bits are refused. "-1" wraps to the
    // largest unsigned value and is refused as well.
    if (text.empty() || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

std::string CJavaCardSimState::FilePath()
{
    return sim::CSimStore::DefaultFolder() + "/" + kFileName;
}

const ReaderAnswers& CJavaCardSimState::AnswersFor(const std::string& reader) const
{
    // Unknown readers share one static default that lives for the whole program. A reference to a
    // found entry lives only as long as this state.
    static const ReaderAnswers defaults;
    const auto found = readers.find(reader);
    return found == readers.end() ? defaults : found->second;
}

std::string CJavaCardSimState::ToText() const
{
    std::ostringstream text;
    text << "# Answers of the Java Card library stand-in; change them with kestrova-sim javacard.\n";
    text << "version " << version << "\n";
    // entries is written only when set, so an unset count stays unset after a reload.
    if (entryCount)
        text << "entries " << *entryCount << "\n";
    // Every reader section lists all eight keys, defaults included, in the same key order that the
    // parser accepts.
    for (const auto& [reader, answers] : readers) {
        text << "\n[" << reader << "]\n";
        text << "identification " << (answers.identification ? Hex(*answers.identification) : "auto") << "\n";
        text << "identify-result " << answers.identifyResult << "\n";
        text << "terminate-result " << answers.terminateResult << "\n";
        text << "query-result " << answers.queryResult << "\n";
        text << "applet-version " << int(answers.appletVersion[0]) << "." << int(answers.appletVersion[1]) << "."
             << int(answers.appletVersion[2]) << "." << int(answers.appletVersion[3]) << "\n";
        text << "recycles " << int(answers.recyclesUsed) << "/" << int(answers.recyclesAllowed) << "\n";
        text << "features " << Hex(answers.features) << "\n";
        text << "atr " << (answers.atr.empty() ? "none" : Hex(answers.atr)) << "\n";
    }
    return text.str();
}

bool CJavaCardSimState::FromText(const std::string& text, CJavaCardSimState& state, std::string& error)
{
    CJavaCardSimState parsed;
    ReaderAnswers* section = nullptr;
    std::istringstream lines(text);
    std::string line;
    // number counts every line, skipped ones included, so an error names the file's own line.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        // A whole line in brackets opens a reader section, and a repeated name reopens the same
        // reader.
        if (line.front() == '[' && line.back() == ']') {
            section = &parsed.readers[line.substr(1, line.size() - 2)];
            continue;
        }
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string value;
        words >> value;
        bool ok = false;
        // Once a section is open, every later line goes to that reader, so version or entries
        // after the first section is an error.
        if (section) {
            ok = ApplyAnswer(line, *section);
        } else if (key == "version") {
            ok = ParseSimNumber(value, parsed.version);
        } else if (key == "entries") {
            uint32_t count = 0;
            ok = ParseSimNumber(value, count);
            parsed.entryCount = count;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    // state changes only when the whole text parsed, so a failed parse leaves the caller's state
    // untouched.
    state = parsed;
    return true;
}

bool CJavaCardSimState::Load(CJavaCardSimState& state, std::string& error)
{
    std::string text;
    // The read is capped at kMaxFileBytes, and each other outcome is mapped to its own message
    // below.
    switch (platform::ReadWholeFile(FilePath(), text, 0, nullptr, kMaxFileBytes)) {
    case platform::WholeFileResult::Read:
        break;
    // A missing file is not an error: it loads as the default state.
    case platform::WholeFileResult::Missing:
        state = CJavaCardSimState();
        return true;
    case platform::WholeFileResult::TooLarge:
        error = FilePath() + " is larger than the settings ever are";
        return false;
    default:
        // A FIFO or device put there must not stall the program that loads the library.
        error = FilePath() + " is not a readable regular file";
        return false;
    }
    if (FromText(text, state, error))
        return true;
    error = FilePath() + ", " + error;
    return false;
}

bool CJavaCardSimState::LoadCurrent(CJavaCardSimState& state, std::string& error)
{
    static std::mutex mutex;
    // The cache holds the last text handed out by the store and its parse; the mutex below guards
    // it.
    static std::shared_ptr<const std::string> parsedText;
    static CJavaCardSimState parsed;
    std::shared_ptr<const std::string> text;
    // What the store cannot hand out, or would not be read, gets Load's own verdict.
    if (ProcessStore()->SharedText(kFileName, text) != sim::StoreStatus::Ok || text->size() > kMaxFileBytes)
        return Load(state, error);
    std::lock_guard<std::mutex> guard(mutex);
    // The same shared pointer as last time means the same text, so the cached parse is copied
    // without parsing again.
    if (text != parsedText) {
        CJavaCardSimState fresh;
        // A parse error leaves the cache as it was.
        if (!FromText(*text, fresh, error)) {
            error = FilePath() + ", " + error;
            return false;
        }
        parsed = std::move(fresh);
        parsedText = std::move(text);
    }
    state = parsed;
    return true;
}

bool CJavaCardSimState::Update(const Change& change, std::string& error)
{
    // The simulated tokens' lock guards these settings too, so that a change here and a
    // change of a token (a terminated applet blanks it) are made together.
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    bool written = false;
    const sim::StoreStatus status = store.Change([&](sim::CStoreTransaction& transaction) {
        CJavaCardSimState state;
        // The change loads the file itself rather than the cache, so it starts from what is on
        // disk inside the store change. A failed load or a refused change writes nothing.
        if (!Load(state, error) || !change(state, transaction))
            return;
        const std::string path = FilePath();
        const std::string text = state.ToText();
        platform::AtomicFile file;
        // The text is written through AtomicFile and counts as written only once Commit succeeds.
        if (!file.Open(path, platform::kOrdinaryFileMode) || !file.Write(text.data(), text.size()) || !file.Commit()) {
            error = "cannot write " + path;
            return;
        }
        written = true;
    });
    // An error set inside the change takes precedence over the store's own message.
    if (status != sim::StoreStatus::Ok && error.empty())
        error = "the simulated token store in " + store.Folder() + " cannot be changed";
    // Returns true only when the store change succeeded and the file was written. A change that
    // refuses writes nothing and sets no error here.
    return status == sim::StoreStatus::Ok && written;
}

}  // namespace simjc
