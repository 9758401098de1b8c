// Where initialize finds the reader library on Windows, watched in a process of its own built
// into a folder of its own (bin/reader-search/), so that its application folder holds only
// what this probe puts there:
//
//   reader_search_probe SIMULATOR
//
// SIMULATOR is the path of a simulated dpFpFns.dll. The probe copies it around and checks:
//   - planted only in the current directory: not loaded, initialize answers LibraryLoadFailed;
//   - on PATH (and in the current directory): loaded from PATH;
//   - only on a relative PATH entry below the current directory: not loaded;
//   - in the application's folder as well as on PATH: loaded from the application's folder;
//   - only in a folder the host named with SetDllDirectory: loaded from there;
//   - only in a folder the host added with AddDllDirectory, after SetDefaultDllDirectories
//     (the system's safe pattern): loaded from there, as the host's own load by name finds it;
//     and in that state a library only in the current directory is still refused.
// Exit status: 0 when every check holds, 1 otherwise (each failure printed).
#include <cstdio>
#include <string>
#include <windows.h>

#include "capture/KyCaptureDP.h"
#include "tests/support/ProbeChecks.h"

namespace {

using kycap::test::probe::check;
using kycap::test::probe::failures;

std::string folderOf(const std::string& path) {
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string loadedReaderFile() {
    HMODULE module = GetModuleHandleA("dpFpFns.dll");
    char file[MAX_PATH] = {};
    if (!module || GetModuleFileNameA(module, file, sizeof file) == 0)
        return std::string();
    return file;
}

bool sameFile(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// One initialize; on success the library's file, then finalize.
CaptureResult initializeOnce(KyCaptureBase& plugin, std::string& loadedFrom) {
    const CaptureResult answer = plugin.initialize(nullptr);
    loadedFrom = answer == Ok ? loadedReaderFile() : std::string();
    if (answer == Ok)
        check(plugin.finalize() == Ok, "finalize");
    check(GetModuleHandleA("dpFpFns.dll") == nullptr, "the reader library is unloaded again");
    return answer;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_search_probe SIMULATOR\n");
        return 2;
    }
    // Made absolute before the probe moves between folders.
    char simulatorPath[MAX_PATH] = {};
    if (GetFullPathNameA(argv[1], sizeof simulatorPath, simulatorPath, nullptr) == 0)
        return 1;
    const std::string simulator = simulatorPath;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string appFolder = folderOf(self);
    const std::string planted = appFolder + "\\planted";
    const std::string plantedFile = planted + "\\dpFpFns.dll";
    const std::string appFile = appFolder + "\\dpFpFns.dll";
    CreateDirectoryA(planted.c_str(), nullptr);
    DeleteFileA(appFile.c_str());
    if (!CopyFileA(simulator.c_str(), plantedFile.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", simulator.c_str(), plantedFile.c_str());
        return 1;
    }
    char originalPath[32768] = {};
    GetEnvironmentVariableA("PATH", originalPath, sizeof originalPath);

    kycap::KyCaptureDP* object = kycap::KyCaptureDP::create();
    if (!object)
        return 1;
    KyCaptureBase& plugin = *object->interfaceView();
    std::string from;

    SetCurrentDirectoryA(planted.c_str());
    check(initializeOnce(plugin, from) == LibraryLoadFailed,
          "a library only in the current directory is not loaded (loaded " + from + ")");

    SetEnvironmentVariableA("PATH", (planted + ";" + originalPath).c_str());
    check(initializeOnce(plugin, from) == Ok, "a library on PATH is loaded");
    check(sameFile(from, plantedFile), "loaded from PATH: " + from);

    SetCurrentDirectoryA(appFolder.c_str());
    SetEnvironmentVariableA("PATH", (std::string("planted;.\\planted;") + originalPath).c_str());
    check(initializeOnce(plugin, from) == LibraryLoadFailed,
          "relative PATH entries are not searched (loaded " + from + ")");

    SetCurrentDirectoryA(planted.c_str());
    SetEnvironmentVariableA("PATH", (planted + ";" + originalPath).c_str());
    if (!CopyFileA(simulator.c_str(), appFile.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", simulator.c_str(), appFile.c_str());
        return 1;
    }
    check(initializeOnce(plugin, from) == Ok, "a library in the application's folder is loaded");
    check(sameFile(from, appFile), "the application's folder comes first: loaded " + from);

    SetCurrentDirectoryA(appFolder.c_str());
    SetEnvironmentVariableA("PATH", originalPath);
    DeleteFileA(appFile.c_str());
    DeleteFileA(plantedFile.c_str());

    // Folders the host names to the system: the library is in no other place.
    const std::string named = appFolder + "\\named";
    const std::string namedFile = named + "\\dpFpFns.dll";
    CreateDirectoryA(named.c_str(), nullptr);
    if (!CopyFileA(simulator.c_str(), namedFile.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", simulator.c_str(), namedFile.c_str());
        return 1;
    }
    check(initializeOnce(plugin, from) == LibraryLoadFailed,
          "a folder nobody names is not searched (loaded " + from + ")");
    SetDllDirectoryA(named.c_str());
    check(initializeOnce(plugin, from) == Ok, "a library in the SetDllDirectory folder is loaded");
    check(sameFile(from, namedFile), "loaded from the SetDllDirectory folder: " + from);
    SetDllDirectoryA(nullptr);

    const std::wstring namedWide(named.begin(), named.end());
    const DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(namedWide.c_str());
    check(cookie != nullptr, "AddDllDirectory");
    check(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE,
          "SetDefaultDllDirectories");
    HMODULE hostsOwn = LoadLibraryA("dpFpFns.dll");
    check(hostsOwn != nullptr, "the host's own load by name finds the added folder");
    if (hostsOwn)
        FreeLibrary(hostsOwn);
    check(initializeOnce(plugin, from) == Ok, "a library in an added folder is loaded");
    check(sameFile(from, namedFile), "loaded from the added folder: " + from);
    if (cookie)
        RemoveDllDirectory(cookie);
    check(initializeOnce(plugin, from) == LibraryLoadFailed,
          "a folder no longer added is not searched (loaded " + from + ")");
    DeleteFileA(namedFile.c_str());
    RemoveDirectoryA(named.c_str());
    if (!CopyFileA(simulator.c_str(), plantedFile.c_str(), FALSE))
        return 1;
    SetCurrentDirectoryA(planted.c_str());
    check(initializeOnce(plugin, from) == LibraryLoadFailed,
          "with default folders set, a library only in the current directory is not loaded "
          "(loaded " +
              from + ")");
    SetCurrentDirectoryA(appFolder.c_str());
    DeleteFileA(plantedFile.c_str());
    RemoveDirectoryA(planted.c_str());
    kyCaptureDestroy(&plugin);
    if (failures == 0)
        std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
