#pragma once

#include <string>

#include "sim/token-module/SecretBytes.h"

namespace simcontrol {

// The helpdesk's side of the off-line unlock: the credential key of each token, by serial,
// in <store>/helpdesk/<serial in hex>.key (mode 0600, in a folder of mode 0700). The card
// itself keeps no copy of the key.
class CHelpdeskKeys {
public:
    explicit CHelpdeskKeys(std::string storeFolder);

    bool Save(const std::string& serial, const sim::SecretBytes& key) const;
    bool Load(const std::string& serial, sim::SecretBytes& key) const;
    void Forget(const std::string& serial) const;

private:
    std::string PathOf(const std::string& serial) const;

    std::string m_folder;
};

}  // namespace simcontrol
