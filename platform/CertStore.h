#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CertContext.h"
#include "platform/FileDescriptor.h"

namespace platform {

// The certificates of a named source, for a provider store.
using CertStoreSource = std::function<std::vector<CertBytes>()>;

// A certificate store of the current user. A system store ("MY", "CA", "ROOT") lives in
// <user root>/certstores/<name>/ as one DER file and one properties file per certificate,
// named by the certificate's SHA-1; every file is written to a temporary file and renamed, so
// a writer killed half-way leaves the store as it was. Several processes share a store: a
// lock file orders the writers, and readers read the folder afresh on every call. Opening a
// system store removes what a killed writer left behind. A certificate's properties together
// stay below 4 MB as stored; larger ones are refused (invalid parameter).
// The store's folder is found (and made) once, when the store is opened, as a save finds its
// file (SaveTarget): a link on the way that another user made is refused, with the reason in
// GetLastCertErrorReason(). Every later read, lock, write and removal works in the folder held
// then, and a link at one of its files' names is judged by the same rule.
// A provider store is read-only and holds what its registered source yields when it is opened.
// Failures set the thread's last certificate error (platform/CertError.h).
class CCertStore {
public:
    // Null when the name is not a plain store name or the folder cannot be made.
    static std::unique_ptr<CCertStore> OpenSystem(const std::string& name);
    // Null (file not found) when the provider is not registered on this machine or has no
    // source in this process.
    static std::unique_ptr<CCertStore> OpenProvider(const std::string& name);
    // The process's source for a provider's certificates; an empty function removes it.
    static void SetProviderSource(const std::string& name, CertStoreSource source);

    bool IsReadOnly() const { return m_readOnly; }
    // In the order of their first addition.
    std::vector<CertContextPtr> Enumerate() const;
    // The first certificate with that SHA-1 after the given one (from the start when null).
    CertContextPtr FindBySha1(const CertBytes& sha1, const CCertContext* after = nullptr) const;
    // A certificate whose subject is the subject's issuer; none for a self-issued subject.
    CertContextPtr FindIssuer(const CCertContext& subject) const;
    // Adds the certificate with these properties. An existing one with the same SHA-1 is
    // replaced (keeping its place in the order) when replace is set, else left and returned.
    CertContextPtr Add(const CertBytes& encoded, const CertPropertyMap& properties, bool replace);
    // Sets or (with an empty value) removes one property; the updated context.
    CertContextPtr SetProperty(const CCertContext& certificate, uint32_t id, const CertBytes& value);
    bool Remove(const CCertContext& certificate);

private:
    CCertStore(FileDescriptor folder, std::string path, std::vector<CertContextPtr> fixed);

    CertContextPtr Load(const std::string& hexSha1) const;
    bool ReplaceStoreFile(const std::string& name, const std::string& content);
    FileDescriptor LockStore() const;
    bool Store(const CertBytes& encoded, const CertPropertyMap& properties, uint64_t order);
    uint64_t NextOrder() const;

    // The store's folder, held open since it was found (O_PATH), and its path for reports.
    FileDescriptor m_folder;
    std::string m_path;
    std::vector<CertContextPtr> m_fixed;
    bool m_readOnly;
};

}  // namespace platform
