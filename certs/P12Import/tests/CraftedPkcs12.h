#pragma once

#include <string>
#include <vector>

// PKCS #12 files of shapes the openssl tool does not make (bags without local key
// identifiers, safes under their own passwords, several digital IDs), put together bag by
// bag from the PEM files of a TestPki folder.
namespace crafted_p12 {

struct Bag {
    enum Kind { CERTIFICATE, PLAIN_KEY, SHROUDED_KEY };
    Kind kind;
    std::string pemPath;     // a certificate or a private key
    std::string localKeyId;  // empty: the bag carries none
    std::string password;    // of a shrouded key
};

struct Safe {
    std::vector<Bag> bags;
    bool encrypted = false;
    std::string password;
};

// Writes the file with an authentication code under macPassword; false on any failure.
bool Write(const std::string& path, const std::vector<Safe>& safes, const std::string& macPassword);

}  // namespace crafted_p12
