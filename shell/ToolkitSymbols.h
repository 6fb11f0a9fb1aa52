#pragma once

#include <dlfcn.h>

// The toolkit (wxWidgets' GTK port) is already loaded by the program; the functions of GTK, GDK
// and the X library below it are looked up rather than linked, so that the build needs no headers of
// GTK: the toolkit's own headers keep it out of sight. Null when the running program has no such function.
template <class Function>
Function LookupToolkit(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// Whether object is an instance of the toolkit type that the named get_type function returns
// (e.g. "gtk_entry_get_type"); false for a null object or without the toolkit.
inline bool IsToolkitInstance(void* object, const char* getTypeFunction)
{
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    const auto type = LookupToolkit<GetType>(getTypeFunction);
    const auto isA = LookupToolkit<IsA>("g_type_check_instance_is_a");
    return object && type && isA && isA(object, type());
}
