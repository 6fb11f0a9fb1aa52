#pragma once

#include <string>
#include <vector>

// Loading the product's components and the system libraries it binds at run time. Callers
// name libraries as the product always has ("quilmora.dll"); this is where such names become
// files on this system.
namespace platform {

// The file a library name stands for: "X.dll" becomes "libX.so", the PC/SC library and the
// browser's soft token become their system names; any other name is kept.
std::string LibraryFileName(const std::string& name);

// Where a library is looked for, in order: each absolute folder of $KESTROVA_LIBRARY_PATH,
// then the program's own folder, then (system libraries only) the bare file name for the
// dynamic linker's search. An absolute path is taken as it stands; a relative path, or an
// empty or relative search folder, is never used, so the current directory is never searched.
std::vector<std::string> LibraryCandidates(const std::string& name);

// The first candidate that is there, loaded (RTLD_NOW | RTLD_LOCAL); null when it does not load.
void* OpenLibrary(const std::string& name);

// What loading a library came to: the handle and the file it came from, or, when it did not
// load, one line per file tried with the loader's reason for refusing it, and as the file the
// one that is there but was refused (the file name looked for when none is there).
struct LibraryLoad {
    void* handle = nullptr;
    std::string file;
    std::string failure;
};
LibraryLoad LoadLibraryExplained(const std::string& name);
void CloseLibrary(void* library);
void* LibrarySymbol(void* library, const char* symbol);

}  // namespace platform
