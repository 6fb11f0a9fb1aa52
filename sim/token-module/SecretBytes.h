/*
 * Holds a secret in a std::string and overwrites it with OPENSSL_cleanse before clearing it
 * whenever the holder is destroyed, assigned over or moved from, so a moved-from holder ends
 * empty.
 */
#pragma once

#include <string>
#include <utility>

#include <openssl/crypto.h>

namespace sim {

// Bytes of a secret (a PIN, a key): wiped when the holder dies or takes another value.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(const char* data, size_t size) : m_bytes(data ? std::string(data, size) : std::string()) {}
    SecretBytes(const SecretBytes& other) : m_bytes(other.m_bytes) {}
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.Wipe(); }
    // Takes the new value by value: the old bytes are wiped first, then the new ones swapped in,
    // and the parameter leaves holding an empty string.
    SecretBytes& operator=(SecretBytes other) noexcept
    {
        Wipe();
        m_bytes.swap(other.m_bytes);
        return *this;
    }
    ~SecretBytes() { Wipe(); }

    const std::string& Str() const { return m_bytes; }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(m_bytes.data()); }
    size_t Size() const { return m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }

    void Wipe()
    {
        if (!m_bytes.empty())
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }

private:
    std::string m_bytes;
};

}  // namespace sim
