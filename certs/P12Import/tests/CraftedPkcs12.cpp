/*
 * Builds PKCS #12 files bag by bag with OpenSSL. MakeBag reads one PEM file into a certificate or
 * key bag appended to a stack of safe bags. Write packs each Safe's stack into one content of the
 * file, encrypted or plain, joins the contents into a PKCS12 structure, sets its MAC and writes it
 * as DER.
 */
#include "certs/P12Import/tests/CraftedPkcs12.h"

#include <cstdio>
#include <memory>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "certs/P12Import/OpenSslHandles.h"

namespace crafted_p12 {

namespace {

// One iteration count for shrouded keys, encrypted safes and the MAC alike.
constexpr int kIterations = 2048;
// Used both to shroud keys and to encrypt safes.
constexpr int kPbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Returns the bag now held by *bags, or nullptr when the PEM file will not open or parse or the
// add fails. Write passes a null stack at first, and the add calls make it.
PKCS12_SAFEBAG* MakeBag(const Bag& bag, STACK_OF(PKCS12_SAFEBAG) * *bags)
{
    const FilePtr file(std::fopen(bag.pemPath.c_str(), "r"));
    if (!file)
        return nullptr;
    PKCS12_SAFEBAG* made = nullptr;
    if (bag.kind == Bag::CERTIFICATE) {
        const OpenSslPtr<X509> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
        if (certificate)
            made = PKCS12_add_cert(bags, certificate.get());
    } else {
        const OpenSslPtr<EVP_PKEY> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
        if (key)
            made = PKCS12_add_key(bags, key.get(), 0, kIterations, bag.kind == Bag::SHROUDED_KEY ? kPbe : -1,
                                  bag.password.c_str());
    }
    // An empty localKeyId leaves the bag without the attribute. The casts are needed only because
    // the call takes a non-const pointer.
    if (made != nullptr && !bag.localKeyId.empty())
        PKCS12_add_localkeyid(made, reinterpret_cast<unsigned char*>(const_cast<char*>(bag.localKeyId.data())),
                              static_cast<int>(bag.localKeyId.size()));
    return made;
}

}  // namespace

bool Write(const std::string& path, const std::vector<Safe>& safes, const std::string& macPassword)
{
    OpenSslPtr<STACK_OF(PKCS7)> contents(sk_PKCS7_new_null());
    for (const Safe& safe : safes) {
        STACK_OF(PKCS12_SAFEBAG)* rawBags = nullptr;
        for (const Bag& bag : safe.bags) {
            if (MakeBag(bag, &rawBags) == nullptr) {
                // Frees the bags made so far together with their stack.
                sk_PKCS12_SAFEBAG_pop_free(rawBags, PKCS12_SAFEBAG_free);
                return false;
            }
        }
        const OpenSslPtr<STACK_OF(PKCS12_SAFEBAG)> bags(rawBags);
        // PKCS12_add_safe takes the stack by address, so ownership is lent out and taken back
        // before the result is checked; the contents are then freed on either path.
        STACK_OF(PKCS7)* rawContents = contents.release();
        const bool added = PKCS12_add_safe(&rawContents, bags.get(), safe.encrypted ? kPbe : -1, kIterations,
                                           safe.password.c_str()) == 1;
        contents.reset(rawContents);
        if (!added)
            return false;
    }
    const OpenSslPtr<PKCS12> p12(PKCS12_add_safes(contents.get(), 0));
    // A passlen of -1 makes OpenSSL take the password's length up to its terminating NUL.
    if (!p12 || PKCS12_set_mac(p12.get(), macPassword.c_str(), -1, nullptr, 0, kIterations, nullptr) != 1)
        return false;
    const FilePtr out(std::fopen(path.c_str(), "wb"));
    // Binary mode, because the output is DER; i2d_PKCS12_fp returns 1 on success.
    return out && i2d_PKCS12_fp(out.get(), p12.get()) == 1;
}

}  // namespace crafted_p12
