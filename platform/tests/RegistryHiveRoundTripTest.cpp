#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RegistryFile.h"
#include "platform/RegistryHiveText.h"
#include "platform/RegistryNode.h"
#include "platform/TextEncoding.h"

using namespace platform;

namespace {

const wchar_t kRoot[] = L"HKEY_LOCAL_MACHINE";

// The seed of a run: KESTROVA_TEST_SEED repeats one that failed, else the test's own.
uint32_t BaseSeed(uint32_t fallback)
{
    const char* given = std::getenv("KESTROVA_TEST_SEED");
    return given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : fallback;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// Names with their case and every character shown, so that a failure says what differs.
std::string Shown(const std::wstring& name)
{
    std::string shown;
    for (const wchar_t c : name) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char code[16];
            std::snprintf(code, sizeof(code), "<%X>", static_cast<unsigned>(c));
            shown += code;
        }
    }
    return shown;
}

// A key of the model: what the hive must hold, built without the registry's own tree.
struct ModelKey {
    std::wstring name;
    std::map<std::wstring, RegistryValue> values;  // by folded name
    std::map<std::wstring, ModelKey> subkeys;      // by folded name
};

// One line per key, in the order of folded names: its path, then each value.
void Describe(const ModelKey& key, const std::string& path, std::string& out)
{
    out += "[" + path + "]\n";
    for (const auto& [folded, value] : key.values)
        out += "  " + Shown(value.name) + " " + std::to_string(value.type) + ":" + Hex(value.data) + "\n";
    for (const auto& [folded, subkey] : key.subkeys)
        Describe(subkey, path + "\\" + Shown(subkey.name), out);
}

ModelKey ModelOf(const RegistryNode& node)
{
    ModelKey key;
    key.name = node.name;
    for (const RegistryValue& value : node.Values())
        key.values[FoldRegistryName(value.name)] = value;
    for (const auto& entry : node.SubkeyMap())
        key.subkeys[FoldRegistryName(entry.second->name)] = ModelOf(*entry.second);
    return key;
}

std::string Describe(const ModelKey& key)
{
    std::string out;
    Describe(key, "", out);
    return out;
}

std::string Describe(const RegistryNode& node)
{
    return Describe(ModelOf(node));
}

// A text with its carriage returns shown, which a terminal would otherwise act on.
std::string Visible(const std::string& text)
{
    std::string shown;
    for (const char c : text)
        shown += c == '\r' ? std::string("<CR>") : std::string(1, c);
    return shown;
}

// The tree that a hive's text gives when read anew.
bool Reread(const std::string& bytes, std::string& tree, std::string& error)
{
    CRegistryHiveText fresh(kRoot);
    RegistryNode root;
    if (!fresh.Load(bytes, root, error))
        return false;
    tree = Describe(root);
    return true;
}

using Path = std::vector<std::wstring>;

std::string PathText(const Path& path)
{
    std::string text = Utf8KeepingBytesFromWide(kRoot);
    for (const std::wstring& component : path)
        text += "\\" + Utf8KeepingBytesFromWide(component);
    return text;
}

// The model's changes, as a hive's file and the registry's calls make them.
ModelKey& MakeKey(ModelKey& root, const Path& path)
{
    ModelKey* key = &root;
    for (const std::wstring& component : path) {
        auto found = key->subkeys.find(FoldRegistryName(component));
        if (found == key->subkeys.end())
            found = key->subkeys.emplace(FoldRegistryName(component), ModelKey{component, {}, {}}).first;
        key = &found->second;
    }
    return *key;
}

ModelKey* FindKey(ModelKey& root, const Path& path)
{
    ModelKey* key = &root;
    for (const std::wstring& component : path) {
        const auto found = key->subkeys.find(FoldRegistryName(component));
        if (found == key->subkeys.end())
            return nullptr;
        key = &found->second;
    }
    return key;
}

void RemoveKey(ModelKey& root, const Path& path)
{
    if (path.empty()) {
        root.values.clear();
        root.subkeys.clear();
    } else if (ModelKey* parent = FindKey(root, Path(path.begin(), path.end() - 1))) {
        parent->subkeys.erase(FoldRegistryName(path.back()));
    }
}

void SetModelValue(ModelKey& key, const std::wstring& name, uint32_t type, const std::vector<uint8_t>& data)
{
    const auto [entry, added] = key.values.emplace(FoldRegistryName(name), RegistryValue{name, type, data});
    entry->second.type = type;
    entry->second.data = data;
}

// A few names that differ in case only, so that lines of a file meet the same key or value
// again under another spelling.
const wchar_t* const kKeyNames[] = {L"Old", L"old", L"Sub", L"SUB", L"Tasks", L"x"};
const wchar_t* const kValueNames[] = {L"", L"a", L"A", L"Name", L"nAME", L"b"};

class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    size_t Below(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
    bool OneIn(size_t count) { return Below(count) == 0; }

    template <typename T, size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

    // A path below the root, the root itself now and then.
    Path KeyPath()
    {
        Path path(OneIn(12) ? 0 : 1 + Below(3));
        for (std::wstring& component : path)
            component = Pick(kKeyNames);
        return path;
    }

    std::vector<uint8_t> Data(uint32_t& type)
    {
        type = OneIn(2) ? kRegistryString : kRegistryDword;
        if (type == kRegistryDword)
            return {static_cast<uint8_t>(Below(256)), 0, 0, static_cast<uint8_t>(Below(2))};
        std::wstring text;
        for (size_t i = Below(4); i > 0; --i)
            text += Pick(kValueNames);
        return Utf16LeFromWide(text + L'\0');
    }

private:
    std::mt19937 m_random;
};

const char* const kLineEnds[] = {"\n", "\r\n", "\r"};

// A hive's text as people and scripts leave it: keys given again under another spelling,
// keys and values removed and set again, comments and blank lines, one kind of line end or a
// mixture. model follows the text as the registry reads it.
std::string RandomHive(Generator& random, ModelKey& model)
{
    const bool mixed = random.OneIn(3);
    const char* fileEnd = random.Pick(kLineEnds);
    const auto end = [&] { return mixed ? random.Pick(kLineEnds) : fileEnd; };
    std::string text = std::string("Windows Registry Editor Version 5.00") + end() + end();
    bool inKey = false;
    Path key;
    for (size_t line = random.Below(16); line > 0; --line) {
        const size_t kind = random.Below(10);
        if (kind < 3 || !inKey) {
            key = random.KeyPath();
            if (random.OneIn(4)) {
                text += "[-" + PathText(key) + "]" + end();
                RemoveKey(model, key);
                inKey = false;
            } else {
                text += "[" + PathText(key) + "]" + end();
                MakeKey(model, key);
                inKey = true;
            }
        } else if (kind < 8) {
            const std::wstring name = random.Pick(kValueNames);
            RegistryValue value{name, 0, {}};
            value.data = random.Data(value.type);
            AppendRegFileValue(text, value, RegFileFormat::Version5);
            text.pop_back();  // its line feed
            text += end();
            SetModelValue(*FindKey(model, key), name, value.type, value.data);
        } else if (kind < 9) {
            const std::wstring name = random.Pick(kValueNames);
            text += (name.empty() ? std::string("@") : "\"" + Utf8FromWide(name) + "\"") + "=-" + end();
            FindKey(model, key)->values.erase(FoldRegistryName(name));
        } else {
            text += random.OneIn(2) ? std::string("; a comment") + end() : std::string(end());
        }
    }
    return text;
}

// Changes as the registry's callers make them, to the tree and to the model alike; each is
// told in log.
void RandomChange(Generator& random, RegistryNode& tree, ModelKey& model, std::string& log)
{
    const Path path = random.KeyPath();
    const size_t kind = random.Below(4);
    if (kind == 0 && !path.empty()) {
        // A key and everything below it, as a removal in an imported file takes it.
        log += "remove key " + PathText(path) + "\n";
        if (RegistryNode* parent = tree.Find(Path(path.begin(), path.end() - 1)))
            parent->RemoveSubkey(path.back());
        RemoveKey(model, path);
        return;
    }
    RegistryNode* node = &tree;
    for (const std::wstring& component : path)
        node = &node->AddSubkey(component);
    ModelKey& key = MakeKey(model, path);
    const std::wstring name = random.Pick(kValueNames);
    if (kind == 1) {
        log += "delete value " + PathText(path) + " " + Shown(name) + "\n";
        node->DeleteValue(name);
        key.values.erase(FoldRegistryName(name));
    } else if (kind == 2) {
        log += "set value " + PathText(path) + " " + Shown(name) + "\n";
        uint32_t type = 0;
        std::vector<uint8_t> data = random.Data(type);
        SetModelValue(key, name, type, data);
        node->SetValue(name, type, std::move(data));
    } else {
        log += "create key " + PathText(path) + "\n";
    }
}

// Hives of every shape are changed as the registry changes them, saved, and read anew: the
// tree read back is the model's, save after save, whatever keys and values the file had
// removed and set again before, and whatever line ends it had.
TEST(RegistryHiveRoundTrip, SavedChangesReadBackAsTheModelSays)
{
    const uint32_t base = BaseSeed(20261216);
    for (uint32_t round = 0; round < 4000; ++round) {
        const uint32_t seed = base + round;
        Generator random(seed);
        ModelKey model;
        const std::string before = RandomHive(random, model);
        CRegistryHiveText hive(kRoot);
        RegistryNode tree;
        std::string error;
        ASSERT_TRUE(hive.Load(before, tree, error)) << "seed " << seed << ": " << error << "\n" << Visible(before);
        ASSERT_EQ(Describe(tree), Describe(model)) << "seed " << seed << ", the file as read:\n" << Visible(before);
        std::string log;
        for (int save = 0; save < 3; ++save) {
            for (size_t change = 1 + random.Below(3); change > 0; --change)
                RandomChange(random, tree, model, log);
            std::string text;
            const bool held = hive.Edited(tree, text);
            std::string read;
            const bool readable = Reread(text, read, error);
            if (!held || !readable || read != Describe(model)) {
                ADD_FAILURE() << "seed " << seed << " (KESTROVA_TEST_SEED=" << seed << " repeats it as round 0)\n"
                              << "the file before:\n" << Visible(before) << "\nthe changes:\n" << log
                              << "\nthe file saved:\n" << Visible(text) << "\n"
                              << (readable ? "read back:\n" + read + "\nthe model:\n" + Describe(model)
                                           : "does not read: " + error);
                return;
            }
            hive.Adopt(std::move(text));
        }
    }
}

// Characters that the lines of a hive file treat with care, or that not every form of file
// holds: quotes, backslashes, brackets, blanks, letters of other scripts, a character beyond 16
// bits; after them bytes that are not UTF-8 as the registry keeps them, and a surrogate without
// its partner.
const wchar_t kCharacters[] = {L'a', L'B', L' ', L'"', L'\\', L'=', L'[', L']', L';', L'@', L'-', L'\x00e9',
                               L'\x20ac', L'\x1F511', L'\xDCE9', L'\xDC80', L'\xDCC3', L'\xDCA9', L'\xD800'};
constexpr size_t kPlainCharacters = 14;

// With plain set, only characters that every form of file holds.
std::wstring RandomText(Generator& random, size_t longest, bool plain)
{
    std::wstring text;
    for (size_t length = random.Below(longest + 1); length > 0; --length)
        text += kCharacters[random.Below(plain ? kPlainCharacters : std::size(kCharacters))];
    return text;
}

// A name the registry takes: it asks again until the name is one.
std::wstring RandomName(Generator& random, bool (*valid)(std::wstring_view), bool plain)
{
    std::wstring name = RandomText(random, 6, plain);
    while (!valid(name) || !ReadsBackFromAHive(name))
        name = RandomText(random, 6, plain);
    return name;
}

bool IsTextType(uint32_t type)
{
    return type == kRegistryString || type == kRegistryExpandString || type == kRegistryMultiString;
}

std::vector<uint8_t> RandomData(Generator& random, uint32_t& type, bool plain)
{
    const uint32_t kTypes[] = {kRegistryString, kRegistryExpandString, kRegistryMultiString, kRegistryBinary,
                               kRegistryDword, kRegistryQword, 0x12345};
    type = random.Pick(kTypes);
    std::vector<uint8_t> data;
    if (IsTextType(type)) {
        std::wstring text = RandomText(random, 8, plain);
        if (random.OneIn(4))
            text += L'\0' + RandomText(random, 3, plain);
        if (!random.OneIn(6))
            text += L'\0';
        data = Utf16LeFromWide(text);
    } else {
        data.resize(type == kRegistryDword ? 4 : type == kRegistryQword ? 8 : random.Below(60));
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(random.Below(256));
    }
    return data;
}

// What a tree is given: names and texts of every kind, or only plain ones.
struct Content {
    bool plainNames;
    bool plainTexts;
};

// Keys and values added at random places of the tree.
void AddRandomContent(Generator& random, RegistryNode& root, Content content)
{
    for (size_t count = 1 + random.Below(6); count > 0; --count) {
        RegistryNode* node = &root;
        for (size_t depth = random.Below(4); depth > 0; --depth)
            node = &node->AddSubkey(RandomName(random, IsValidKeyName, content.plainNames));
        for (size_t values = random.Below(4); values > 0; --values) {
            uint32_t type = 0;
            std::vector<uint8_t> data = RandomData(random, type, content.plainTexts);
            node->SetValue(RandomName(random, IsValidValueName, content.plainNames), type, std::move(data));
        }
    }
}

bool HoldsSurrogate(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// A name, or with texts set a string, that not every form of file holds: one holding a kept
// byte or a surrogate without its partner.
bool HoldsUnplain(const RegistryNode& node, bool texts)
{
    for (const RegistryValue& value : node.Values()) {
        if (HoldsSurrogate(value.name) ||
            (texts && IsTextType(value.type) && HoldsSurrogate(WideFromUtf16Le(value.data.data(), value.data.size()))))
            return true;
    }
    for (const auto& entry : node.SubkeyMap()) {
        if (HoldsSurrogate(entry.second->name) || HoldsUnplain(*entry.second, texts))
            return true;
    }
    return false;
}

struct FileForm {
    const char* name;
    const char* header;
    TextFileEncoding encoding;
    bool mark;
};

// Random trees saved in each form a hive may be in read back as the same tree, in the same
// encoding. The only saves refused are of what a form cannot hold and its reader would refuse
// or read otherwise: a name holding a kept byte in UTF-16; a name or string holding one in an
// old-format file, which reads such texts in a code page.
TEST(RegistryHiveRoundTrip, TreesSavedInEachFormReadBackTheSame)
{
    const char kVersion5[] = "Windows Registry Editor Version 5.00";
    const FileForm forms[] = {
        {"UTF-8", kVersion5, TextFileEncoding::Utf8, false},
        {"UTF-8 with its mark", kVersion5, TextFileEncoding::Utf8, true},
        {"UTF-16LE", kVersion5, TextFileEncoding::Utf16Le, true},
        {"UTF-16BE", kVersion5, TextFileEncoding::Utf16Be, true},
        {"old format", "REGEDIT4", TextFileEncoding::Utf8, false},
        {"old format in UTF-16LE", "REGEDIT4", TextFileEncoding::Utf16Le, true},
    };
    const Content contents[] = {{false, false}, {true, false}, {true, true}};
    const uint32_t base = BaseSeed(20261217);
    for (uint32_t round = 0; round < 2000; ++round) {
        const uint32_t seed = base + round;
        Generator random(seed);
        const FileForm& form = random.Pick(forms);
        const Content content = random.Pick(contents);
        const bool oldFormat = form.header[0] == 'R';
        const std::string header = form.header + std::string(random.Pick(kLineEnds));
        const std::string start = EncodeTextFile((form.mark ? "\xEF\xBB\xBF" : "") + header, form.encoding);
        CRegistryHiveText hive(kRoot);
        RegistryNode tree;
        std::string error;
        ASSERT_TRUE(hive.Load(start, tree, error)) << "seed " << seed << ": " << error;
        for (int save = 0; save < 2; ++save) {
            AddRandomContent(random, tree, content);
            const bool refusable =
                (form.encoding != TextFileEncoding::Utf8 || oldFormat) && HoldsUnplain(tree, oldFormat);
            std::string text;
            std::string bytes;
            const bool saved = hive.Edited(tree, text) && hive.Bytes(text, bytes);
            std::string read;
            TextFileEncoding encoding = TextFileEncoding::Utf8;
            std::string decoded;
            const bool same = saved && DecodeTextFile(bytes, encoding, decoded) && encoding == form.encoding &&
                              Reread(bytes, read, error) && read == Describe(tree);
            if (saved ? !same : !refusable) {
                ADD_FAILURE() << "seed " << seed << " (KESTROVA_TEST_SEED=" << seed << " repeats it as round 0), "
                              << form.name << (saved ? ", saved" : ", refused") << "\nthe text:\n"
                              << Visible(text) << "\nthe tree:\n" << Describe(tree) << "\nread back:\n" << read
                              << error;
                return;
            }
            if (!saved)
                break;
            hive.Adopt(std::move(text));
        }
    }
}

}  // namespace
