#include "platform/CertStore.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <dirent.h>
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

bool MakeFolder(const std::string& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return true;
    return false;
}

// Written beside the final name, synced, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& content)
{
    AtomicFile file;
    return file.Open(path) && file.Write(content.data(), content.size()) && file.Commit(0600);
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

bool IsRegularEntry(DIR* folder, const char* name)
{
    struct stat info {};
    return fstatat(dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// What a writer killed half-way leaves: its temporary files (a person's copy named like one
// stays), and a properties file whose certificate it never renamed into place. A writer holds
// the store's lock for as long as such files are its own, so whoever holds the lock may remove
// them all. When another process holds it now, a later opening cleans up: opening never waits
// for the lock.
void RemoveLeftovers(const std::string& folder)
{
    const FileDescriptor lock = LockFile(folder + "/.lock", 0600, LOCK_EX | LOCK_NB);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(lock ? opendir(folder.c_str()) : nullptr, closedir);
    if (!listing)
        return;
    std::vector<std::string> properties;
    std::set<std::string> certificates;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (IsTemporaryName(name))
            RemoveAbandonedTemporary(dirfd(listing.get()), name);
        else if (IsHexSha1Name(name, ".props") && IsRegularEntry(listing.get(), entry->d_name))
            properties.push_back(name);
        else if (IsHexSha1Name(name, ".der"))
            certificates.insert(name.substr(0, 40));
    }
    for (const std::string& name : properties) {
        if (certificates.count(name.substr(0, 40)) == 0)
            unlinkat(dirfd(listing.get()), name.c_str(), 0);
    }
}

}  // namespace

CCertStore::CCertStore(std::string folder, std::vector<CertContextPtr> fixed)
    : m_folder(std::move(folder)), m_fixed(std::move(fixed)), m_readOnly(m_folder.empty())
{
}

std::unique_ptr<CCertStore> CCertStore::OpenSystem(const std::string& name)
{
    if (!IsPlainName(name)) {
        SetLastCertError(kCertErrorInvalidParameter);
        return nullptr;
    }
    const std::string stores = UserRoot() + "/certstores";
    if (!MakeFolder(UserRoot(), 0700) || !MakeFolder(stores, 0700) || !MakeFolder(stores + "/" + name, 0700)) {
        SetLastCertError(errno == EACCES ? kCertErrorAccessDenied : kCertErrorFileNotFound);
        return nullptr;
    }
    RemoveLeftovers(stores + "/" + name);
    return std::unique_ptr<CCertStore>(new CCertStore(stores + "/" + name, {}));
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
    return std::unique_ptr<CCertStore>(new CCertStore(std::string(), std::move(certificates)));
}

void CCertStore::SetProviderSource(const std::string& name, CertStoreSource source)
{
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    if (source)
        g_sources[name] = std::move(source);
    else
        g_sources.erase(name);
}

CertContextPtr CCertStore::Load(const std::string& hexSha1) const
{
    std::string der;
    std::string properties;
    if (ReadWholeFile(m_folder + "/" + hexSha1 + ".der", der) != WholeFileResult::Read)
        return nullptr;
    CertPropertyMap map;
    // A certificate whose properties file is missing (or too large to be read) is shown,
    // without properties, after the others.
    uint64_t order = UINT64_MAX;
    if (ReadWholeFile(m_folder + "/" + hexSha1 + ".props", properties, 0, nullptr, kMaxPropertiesBytes) ==
        WholeFileResult::Read)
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
    DIR* folder = opendir(m_folder.c_str());
    if (!folder)
        return certificates;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (!IsHexSha1Name(name, ".der"))
            continue;
        if (CertContextPtr context = Load(name.substr(0, 40)))
            certificates.push_back(std::move(context));
    }
    closedir(folder);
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
    const std::string base = m_folder + "/" + ToHex(check.GetSha1());
    // Properties first: a reader never sees a new certificate without them.
    if (ReplaceFile(base + ".props", text) &&
        ReplaceFile(base + ".der", std::string(encoded.begin(), encoded.end())))
        return true;
    SetLastCertError(errno == EACCES ? kCertErrorAccessDenied : kCertErrorWriteFailed);
    return false;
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
    const FileDescriptor lock = LockFile(m_folder + "/.lock", 0600, LOCK_EX);
    if (!lock) {
        SetLastCertError(kCertErrorAccessDenied);
        return nullptr;
    }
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
    const FileDescriptor lock = LockFile(m_folder + "/.lock", 0600, LOCK_EX);
    const CertContextPtr current = lock ? FindBySha1(certificate.GetSha1()) : nullptr;
    if (!current) {
        SetLastCertError(lock ? kCertErrorNotFound : kCertErrorAccessDenied);
        return nullptr;
    }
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
    const FileDescriptor lock = LockFile(m_folder + "/.lock", 0600, LOCK_EX);
    const std::string base = m_folder + "/" + ToHex(certificate.GetSha1());
    if (!lock || unlink((base + ".der").c_str()) != 0) {
        SetLastCertError(lock && errno == ENOENT ? kCertErrorNotFound : kCertErrorAccessDenied);
        return false;
    }
    unlink((base + ".props").c_str());
    return true;
}

}  // namespace platform
