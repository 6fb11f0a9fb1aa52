#pragma once

#include <string>

namespace platform {

// The file-name patterns that pick on this system the files that the Windows patterns pick
// there: programs carry no extension, so "*.exe" and "*.*" are every file ("*"), and libraries
// end in ".so" ("*.dll"); data files keep their extensions. Patterns are separated by ";"; one
// that maps onto an earlier one is given once, and beside "*" none is given.
std::string NativeFilePatterns(const std::string& windowsPatterns);

}  // namespace platform
