#pragma once

#include <string>

namespace sim {

// A card created unknown becomes known once the machine's registry holds a Java Card type for
// it: a key named after its model id (upper-case hexadecimal) under the product's
// "Java Card\Cards", or under the older "1.0.9" location. Only Java Card models (families
// 0x18 and 0x19) are looked up.
bool IsJavaCardTypeRegistered(const std::string& modelHex);

}  // namespace sim
