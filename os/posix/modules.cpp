// Modules on Linux: loading, dlerror's reason, a module's file.
#include <dlfcn.h>
#include <link.h>

#include "os/os.h"

namespace kycap::os {

platform::Module loadModule(const std::string& path) {
    return platform::loadLibrary(path.c_str());
}

// dlerror names the file and the problem (a wrong ELF class, say) itself.
std::string lastLoadError(const std::string&) {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

std::string modulePath(platform::Module module) {
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return "";
    return map->l_name;
}

platform::Module loadBesideItsLibraries(const std::string& path, std::string& error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return module;
}

std::string ownModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownModulePath), &info) || !info.dli_fname)
        return "";
    return info.dli_fname;
}

std::string searchFolderPath(const char* folder) {
    return folder;
}

// Shared objects carry no version record of their own.
std::string moduleFileVersion(const std::string&) {
    return "";
}

} // namespace kycap::os
