/*
 * Turns the product's library names into files on this system and loads them with dlopen, trying
 * in turn each path LibraryCandidates builds. LoadLibraryExplained drives the search and collects
 * the loader's reason for every path that fails, and OpenLibrary keeps only its handle.
 * CloseLibrary and LibrarySymbol pass null through without calling the loader.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace platform {

namespace {

// A system library, under the name callers use and the file name the dynamic linker knows it by.
struct SystemLibrary {
    const char* windowsName;
    const char* fileName;
};

// Libraries that belong to the system rather than to the product: only these may come
// from the dynamic linker's own search path.
constexpr SystemLibrary kSystemLibraries[] = {
    {"winscard.dll", "libpcsclite.so.1"},
    {"softokn3.dll", "libsoftokn3.so"},
};

// The Windows name matches in any case, the file name only exactly; null for a library of the
// product.
const SystemLibrary* FindSystemLibrary(const std::string& name)
{
    for (const SystemLibrary& library : kSystemLibraries) {
        if (strcasecmp(name.c_str(), library.windowsName) == 0 || name == library.fileName)
            return &library;
    }
    return nullptr;
}

bool EndsWithDll(const std::string& name)
{
    // The name must be longer than four characters, so ".dll" alone is not taken as a library
    // name.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

std::vector<std::string> SearchFolders()
{
    std::vector<std::string> folders;
    if (const char* list = std::getenv("KESTROVA_LIBRARY_PATH")) {
        const std::string paths = list;
        size_t start = 0;
        // Each part between colons is a folder, and an empty or relative part is dropped, so
        // "/opt/a::lib:/b" gives "/opt/a" and "/b". The bound includes the end, so the part after
        // the last colon is read too.
        while (start <= paths.size()) {
            size_t end = paths.find(':', start);
            if (end == std::string::npos)
                end = paths.size();
            const std::string folder = paths.substr(start, end - start);
            if (!folder.empty() && folder.front() == '/')
                folders.push_back(folder);
            start = end + 1;
        }
    }
    // The program's folder comes after the listed ones, and only when it is known.
    if (const std::string own = ProgramDirectory(); !own.empty())
        folders.push_back(own);
    return folders;
}

}  // namespace

std::string LibraryFileName(const std::string& name)
{
    if (const SystemLibrary* system = FindSystemLibrary(name))
        return system->fileName;
    // For example "quilmora.dll" becomes "libquilmora.so"; the stem keeps its case.
    if (EndsWithDll(name))
        return "lib" + name.substr(0, name.size() - 4) + ".so";
    return name;
}

std::vector<std::string> LibraryCandidates(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.front() == '/')
        return {name};
    // A name with a folder in it that is not absolute gives no candidates at all.
    if (name.find('/') != std::string::npos)
        return {};

    const std::string file = LibraryFileName(name);
    std::vector<std::string> candidates;
    for (const std::string& folder : SearchFolders())
        candidates.push_back(folder + "/" + file);
    // Only a system library gets the bare file name, and it comes last, which dlopen looks for in
    // the linker's own search path.
    if (FindSystemLibrary(name))
        candidates.push_back(file);
    return candidates;
}

void* OpenLibrary(const std::string& name)
{
    return LoadLibraryExplained(name).handle;
}

LibraryLoad LoadLibraryExplained(const std::string& name)
{
    LibraryLoad load;
    const std::vector<std::string> candidates = LibraryCandidates(name);
    for (const std::string& candidate : candidates) {
        load.handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (load.handle) {
            load.file = candidate;
            load.failure.clear();
            return load;
        }
        // dlerror is read right after the failed dlopen, so it gives that call's reason.
        const char* reason = dlerror();
        std::string line = reason ? reason : "the loader gave no reason";
        // The loader names the file itself in most of its reasons.
        if (line.compare(0, candidate.size(), candidate) != 0)
            line = candidate + ": " + line;
        load.failure += (load.failure.empty() ? "" : "\n") + line;
        // A file that is there is the one the user put there: loading another one behind it
        // would hide what is wrong with it, so the search ends with its reason.
        if (candidate.front() == '/' && access(candidate.c_str(), F_OK) == 0) {
            load.file = candidate;
            return load;
        }
    }
    // With no candidates, no loader reason was gathered, so the name itself is reported as one not
    // looked for.
    if (candidates.empty())
        load.failure = "\"" + name + "\" is not a name the program looks for";
    // When no file was there, the report names the file that was looked for.
    if (load.file.empty())
        load.file = LibraryFileName(name);
    return load;
}

void CloseLibrary(void* library)
{
    if (library)
        dlclose(library);
}

void* LibrarySymbol(void* library, const char* symbol)
{
    return library && symbol ? dlsym(library, symbol) : nullptr;
}

}  // namespace platform
