#pragma once

#include <string>

namespace platform {

// The file-name patterns that pick on this system the files that the Windows patterns pick
// there: programs carry no extension, so "*.exe" and "*.*" are every file ("*"), and libraries
// end in ".so" or, versioned, in ".so.1" ("*.dll" gives "*.so;*.so.*"); data files keep their
// extensions. Patterns are separated by ";"; one that maps onto an earlier one is given once,
// and beside "*" none is given.
std::string NativeFilePatterns(const std::string& windowsPatterns);

// A text that names Windows libraries ("plug-in DLL", "DLLs") in this system's words
// ("plug-in library", "libraries"), as the patterns above name their files; after a capitalised
// word ("Plug-in DLLs", a filter's name) the word takes a capital too.
std::string NativeFileWords(const std::string& text);

}  // namespace platform
