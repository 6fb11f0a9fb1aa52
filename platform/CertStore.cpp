#include "platform/CertStore.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/CertError.h"
#include "platform/CertStoreProvider.h"
#include "platform/FileDescriptor.h"
#include "platform/HexDigits.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// Certificates' properties are names, hashes and key references, a few hundred bytes; a larger
// properties file is damage, never read. Writes stay below the same limit.
constexpr size_t kMaxPropertiesBytes = size_t{4} << 20;

std::mutex g_sourcesMutex;
std::map<std::string, CertStoreSource> g_sources;

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string ToHex(const CertBytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// One pass over the text: properties are read on every enumeration, and they can be large.
bool FromHex(const std::string& text, CertBytes& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

// Notes why a file operation of the store failed, with its code: access denied where the file
// or folder may not be used, else the code given.
void NoteFailure(const std::string& path, SaveRefusal refusal, int error, uint32_t otherwise)
{
    const bool refused = refusal != SaveRefusal::None;
    SetLastCertError(error == EACCES ? kCertErrorAccessDenied : otherwise,
                     path + ": " + (refused ? SaveRefusalText(refusal) : std::strerror(error)));
}

std::string PropertiesText(const CertPropertyMap& properties, uint64_t order)
{
    std::ostringstream text;
    text << "order=" << order << "\n";
    for (const auto& [id, value] : properties)
        text << id << "=" << ToHex(value) << "\n";
    return text.str();
}

void ParseProperties(const std::string& text, CertPropertyMap& properties, uint64_t& order)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "order") {
            order = std::strtoull(value.c_str(), nullptr, 10);
            continue;
        }
        CertBytes bytes;
        char* end = nullptr;
        const unsigned long id = std::strtoul(key.c_str(), &end, 10);
        if (end && *end == '\0' && FromHex(value, bytes))
            properties[static_cast<uint32_t>(id)] = bytes;
    }
}

bool IsHexSha1(const std::string& name)
{
    return name.size() >= 40 &&
           std::all_of(name.begin(), name.begin() + 40, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool IsHexSha1Name(const std::string& name, const std::string& suffix)
{
    return name.size() == 40 + suffix.size() && name.compare(40, suffix.size(), suffix) == 0 && IsHexSha1(name);
}

// A name a temporary of one of a certificate's files may have: the file's name with more after
// it. Whether it is one, RemoveAbandonedTemporary tells by more than the name.
bool IsTemporaryName(const std::string& name)
{
    return IsHexSha1(name) && (name.compare(40, 5, ".der.") == 0 || name.compare(40, 7, ".props.") == 0) &&
           name.size() > name.find('.', 41) + 1;
}

bool IsRegularEntry(int folder, const std::string& name)
{
    struct stat info {};
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

const char kLockName[] = ".lock";

// The store's lock, its name found as every other file's; not open, errno and the refusal
// telling why, where it cannot be taken.
FileDescriptor LockFolder(int folder, int operation, SaveRefusal& refusal)
{
    SaveTarget found;
    const bool usable = found.Find(folder, kLockName);
    refusal = found.Refusal();
    return usable ? LockFileAt(found.Folder(), found.Name(), 0600, operation) : FileDescriptor();
}

// What a writer killed half-way leaves: its temporary files (a person's copy named like one
// stays), and a properties file whose certificate it never renamed into place. A writer holds
// the store's lock for as long as such files are its own, so whoever holds the lock may remove
// them all. When another process holds it now, a later opening cleans up: opening never waits
// for the lock. Only names in the store's own folder go; a link among them is never followed.
void RemoveLeftovers(int folder)
{
    std::vector<std::string> names;
    SaveRefusal refusal = SaveRefusal::None;
    const FileDescriptor lock = LockFolder(folder, LOCK_EX | LOCK_NB, refusal);
    if (!lock || !ListFolder(folder, names))
        return;
    std::vector<std::string> properties;
    std::set<std::string> certificates;
    for (const std::string& name : names) {
        if (IsTemporaryName(name))
            RemoveAbandonedTemporary(folder, name);
        else if (IsHexSha1Name(name, ".props") && IsRegularEntry(folder, name))
            properties.push_back(name);
        else if (IsHexSha1Name(name, ".der"))
            certificates.insert(name.substr(0, 40));
    }
    for (const std::string& name : properties) {
        if (certificates.count(name.substr(0, 40)) == 0)
            unlinkat(folder, name.c_str(), 0);
    }
}

}  // namespace

CCertStore::CCertStore(FileDescriptor folder, std::string path, std::vector<CertContextPtr> fixed)
    : m_folder(std::move(folder)), m_path(std::move(path)), m_fixed(std::move(fixed)), m_readOnly(!m_folder)
{
}

std::unique_ptr<CCertStore> CCertStore::OpenSystem(const std::string& name)
{
    if (!IsPlainName(name)) {
        SetLastCertError(kCertErrorInvalidParameter);
        return nullptr;
    }
    const std::string path = UserRoot() + "/certstores/" + name;
    SaveRefusal refusal = SaveRefusal::None;
    FileDescriptor folder = SaveTarget::MakeFolders(path, 0700, refusal);
    if (!folder) {
        NoteFailure(path, refusal, errno, kCertErrorFileNotFound);
        return nullptr;
    }
    RemoveLeftovers(folder.Get());
    return std::unique_ptr<CCertStore>(new CCertStore(std::move(folder), path, {}));
}

std::unique_ptr<CCertStore> CCertStore::OpenProvider(const std::string& name)
{
    CertStoreSource source;
    {
        std::lock_guard<std::mutex> lock(g_sourcesMutex);
        const auto found = g_sources.find(name);
        if (found != g_sources.end())
            source = found->second;
    }
    if (!source || !IsStoreProviderRegistered(name)) {
        SetLastCertError(kCertErrorFileNotFound);
        return nullptr;
    }
    std::vector<CertContextPtr> certificates;
    uint64_t order = 0;
    for (CertBytes& encoded : source()) {
        auto context = std::make_shared<const CCertContext>(std::move(encoded), CertPropertyMap(), ++order);
        if (context->IsValid())
            certificates.push_back(std::move(context));
    }
    return std::unique_ptr<CCertStore>(new CCertStore(FileDescriptor(), std::string(), std::move(certificates)));
}

void CCertStore::SetProviderSource(const std::string& name, CertStoreSource source)
{
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    if (source)
        g_sources[name] = std::move(source);
    else
        g_sources.erase(name);
}

bool CCertStore::ReplaceStoreFile(const std::string& name, const std::string& content)
{
    // Written beside the final name, synced, then renamed over it. The store is its owner's,
    // also where the administrator writes a user's store.
    SaveTarget target;
    AtomicFile file;
    if (target.Resolve(m_folder.Get(), name) && file.Open(std::move(target), kPrivateFileMode, PrivateTo::Owner) &&
        file.Write(content.data(), content.size()) && file.Commit())
        return true;
    NoteFailure(m_path + "/" + name, target.Refusal() != SaveRefusal::None ? target.Refusal() : file.Refusal(), errno,
                kCertErrorWriteFailed);
    return false;
}

FileDescriptor CCertStore::LockStore() const
{
    SaveRefusal refusal = SaveRefusal::None;
    FileDescriptor lock = LockFolder(m_folder.Get(), LOCK_EX, refusal);
    if (!lock)
        NoteFailure(m_path + "/" + kLockName, refusal, errno, kCertErrorAccessDenied);
    return lock;
}

CertContextPtr CCertStore::Load(const std::string& hexSha1) const
{
    std::string der;
    std::string properties;
    if (ReadFoundFile(m_folder.Get(), hexSha1 + ".der", der) != WholeFileResult::Read)
        return nullptr;
    CertPropertyMap map;
    // A certificate whose properties file is missing (or too large to be read) is shown,
    // without properties, after the others.
    uint64_t order = UINT64_MAX;
    if (ReadFoundFile(m_folder.Get(), hexSha1 + ".props", properties, kMaxPropertiesBytes) == WholeFileResult::Read)
        ParseProperties(properties, map, order);
    auto context = std::make_shared<const CCertContext>(CertBytes(der.begin(), der.end()), std::move(map), order);
    if (!context->IsValid() || ToHex(context->GetSha1()) != hexSha1)
        return nullptr;
    return context;
}

std::vector<CertContextPtr> CCertStore::Enumerate() const
{
    if (m_readOnly)
        return m_fixed;
    std::vector<CertContextPtr> certificates;
    std::vector<std::string> names;
    ListFolder(m_folder.Get(), names);
    for (const std::string& name : names) {
        if (!IsHexSha1Name(name, ".der"))
            continue;
        if (CertContextPtr context = Load(name.substr(0, 40)))
            certificates.push_back(std::move(context));
    }
    std::stable_sort(certificates.begin(), certificates.end(), [](const CertContextPtr& a, const CertContextPtr& b) {
        return a->GetOrder() != b->GetOrder() ? a->GetOrder() < b->GetOrder() : a->GetSha1() < b->GetSha1();
    });
    return certificates;
}

CertContextPtr CCertStore::FindBySha1(const CertBytes& sha1, const CCertContext* after) const
{
    bool searching = after == nullptr;
    for (const CertContextPtr& context : Enumerate()) {
        if (!searching) {
            searching = context->GetOrder() == after->GetOrder() && context->GetSha1() == after->GetSha1();
            continue;
        }
        if (context->GetSha1() == sha1)
            return context;
    }
    SetLastCertError(kCertErrorNotFound);
    return nullptr;
}

CertContextPtr CCertStore::FindIssuer(const CCertContext& subject) const
{
    if (!subject.IsSelfIssued()) {
        for (const CertContextPtr& context : Enumerate()) {
            if (context->GetSubjectDer() == subject.GetIssuerDer())
                return context;
        }
    }
    SetLastCertError(kCertErrorNotFound);
    return nullptr;
}

uint64_t CCertStore::NextOrder() const
{
    uint64_t highest = 0;
    for (const CertContextPtr& context : Enumerate()) {
        if (context->GetOrder() != UINT64_MAX)
            highest = std::max(highest, context->GetOrder());
    }
    return highest + 1;
}

bool CCertStore::Store(const CertBytes& encoded, const CertPropertyMap& properties, uint64_t order)
{
    const std::string text = PropertiesText(properties, order);
    if (text.size() > kMaxPropertiesBytes) {
        SetLastCertError(kCertErrorInvalidParameter);
        return false;
    }
    const CCertContext check(encoded, {}, 0);
    const std::string base = ToHex(check.GetSha1());
    // Properties first: a reader never sees a new certificate without them.
    return ReplaceStoreFile(base + ".props", text) &&
           ReplaceStoreFile(base + ".der", std::string(encoded.begin(), encoded.end()));
}

CertContextPtr CCertStore::Add(const CertBytes& encoded, const CertPropertyMap& properties, bool replace)
{
    if (m_readOnly) {
        SetLastCertError(kCertErrorAccessDenied);
        return nullptr;
    }
    const CCertContext candidate(encoded, properties, 0);
    if (!candidate.IsValid()) {
        SetLastCertError(kCertErrorBadEncoding);
        return nullptr;
    }
    const FileDescriptor lock = LockStore();
    if (!lock)
        return nullptr;
    CertContextPtr existing = FindBySha1(candidate.GetSha1());
    if (existing && !replace)
        return existing;
    const uint64_t order = existing && existing->GetOrder() != UINT64_MAX ? existing->GetOrder() : NextOrder();
    if (!Store(encoded, candidate.GetProperties(), order))
        return nullptr;
    return Load(ToHex(candidate.GetSha1()));
}

CertContextPtr CCertStore::SetProperty(const CCertContext& certificate, uint32_t id, const CertBytes& value)
{
    if (m_readOnly) {
        SetLastCertError(kCertErrorAccessDenied);
        return nullptr;
    }
    if (id == kCertPropSha1Hash) {
        SetLastCertError(kCertErrorInvalidParameter);
        return nullptr;
    }
    const FileDescriptor lock = LockStore();
    if (!lock)
        return nullptr;
    const CertContextPtr current = FindBySha1(certificate.GetSha1());
    if (!current)
        return nullptr;
    CertPropertyMap properties = current->GetProperties();
    if (value.empty())
        properties.erase(id);
    else
        properties[id] = value;
    if (!Store(current->GetEncoded(), properties, current->GetOrder() == UINT64_MAX ? NextOrder() : current->GetOrder()))
        return nullptr;
    return Load(ToHex(current->GetSha1()));
}

bool CCertStore::Remove(const CCertContext& certificate)
{
    if (m_readOnly) {
        SetLastCertError(kCertErrorAccessDenied);
        return false;
    }
    const FileDescriptor lock = LockStore();
    if (!lock)
        return false;
    // Only a certificate the store can read by the rule for links goes, and only its names in
    // the store's own folder: what a link there leads to stays.
    const std::string name = ToHex(certificate.GetSha1()) + ".der";
    SaveTarget found;
    if (!found.Find(m_folder.Get(), name) || unlinkat(m_folder.Get(), name.c_str(), 0) != 0) {
        NoteFailure(m_path + "/" + name, found.Refusal(), errno,
                    errno == ENOENT ? kCertErrorNotFound : kCertErrorAccessDenied);
        return false;
    }
    unlinkat(m_folder.Get(), (name.substr(0, 40) + ".props").c_str(), 0);
    return true;
}

}  // namespace platform
