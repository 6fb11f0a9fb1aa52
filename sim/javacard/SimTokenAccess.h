#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

namespace sim {
class CSimStore;
class CStoreTransaction;
}

// What the Java Card library stand-in needs of the simulated tokens.
namespace simjc {

struct SimToken {
    std::vector<uint8_t> modelId;  // the 8-byte card model id
    bool javaCard = false;         // the model id names a Java Card family (0x18 or 0x19)
};

// The simulated store of the process's machine root, kept open for every question: a store
// opened for each looked at every folder of it and read the token's every object again.
std::shared_ptr<sim::CSimStore> ProcessStore();

// The token in the reader; false when the reader holds none.
bool FindToken(const std::string& reader, SimToken& token);
// Terminating the applet leaves the card empty: the token in the reader becomes blank.
// False when the reader holds no token.
bool BlankToken(sim::CStoreTransaction& transaction, const std::string& reader);

}  // namespace simjc
