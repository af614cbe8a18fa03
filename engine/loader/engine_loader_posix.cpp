// engine_loader_os.h on POSIX: dlopen, dlsym, dlclose.
#include "engine_loader_os.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>

// RTLD_NOW binds every symbol at load, so a library with an unresolved dependency fails here with
// a reason. RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
void* LoaderOpenLibrary(const char* path, char* reason, std::size_t capacity) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        // snprintf cuts a long dlerror text to capacity and always terminates it.
        std::snprintf(reason, capacity, "%s", text != nullptr ? text : "unknown error");
    }
    return library;
}

void* LoaderFindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void LoaderCloseLibrary(void* library) {
    dlclose(library);
}

bool LoaderFileExists(const char* path) {
    struct stat info {};
    // Only a regular file counts, so a directory at the path reads as not found.
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
