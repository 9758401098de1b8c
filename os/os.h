// What the programs around the plugin (the tools, the recorder, the simulated reader, the
// benchmarks) need from the operating system beyond the plugin's platform seam: one backend
// per system (posix/, win32/), chosen by the build.
//
// Every path and every variable's value here is UTF-8. On Windows the backend turns it into
// UTF-16 and calls the wide-character functions, so that any name works whatever the system's
// ANSI code page.
#ifndef KYCAP_OS_H
#define KYCAP_OS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kycap::os {

// ---- The process -------------------------------------------------------------------------

// The command line's arguments after the program's name, in UTF-8 (Windows: read again from
// the wide-character command line, since argv holds ANSI code page text).
std::vector<std::string> arguments(int argc, char** argv);

// Makes the console show the UTF-8 text kycap prints as such until the process ends
// (Windows); nothing elsewhere.
void useUtf8Console();

// The folder that holds the running kycap executable.
std::string executableFolder();
// The running executable's file name, without its folder ("app.exe"); "" when not told.
std::string executableFileName();

// Why a capture was asked to stop.
enum class StopReason {
    None,
    Interrupt,     // Ctrl-C (SIGINT; Windows: Ctrl-C or Ctrl-Break)
    Terminate,     // SIGTERM
    Hangup,        // SIGHUP: the terminal went away
    ConsoleClosed, // Windows: the console window was closed
    Logoff,        // Windows: the user is logging off
    Shutdown,      // Windows: the system is shutting down
};

// From now on the first stop request (Ctrl-C, a termination signal, the console closing)
// only records its reason, so that the capture can be stopped and the plugin finalised; a
// second Ctrl-C (or signal) ends the process at once from the handler, with exit code 130
// (143 when the first was a termination request) and a line on stderr. Windows ends the
// process soon after a console close, logoff or shutdown event however it is answered; the
// handler holds it up for a few seconds so that the capture can finish on the main thread.
void installStopHandler();
StopReason stopRequested();

// A variable of the process environment, "" when it is unset or empty. On Windows this is the
// environment that SetEnvironmentVariable changes, not the C runtime's copy of it (which getenv
// reads, taken once at start-up): a host that sets a variable before it loads a library of ours
// must see it take effect.
std::string environmentVariable(const char* name);

// Sets an environment variable for this process and the libraries it loads later, unless it
// is set already. Answers whether it set it.
bool setEnvironmentIfUnset(const char* name, const char* value);

// ---- Modules -----------------------------------------------------------------------------

// Loads a library by its path; null on failure, and lastLoadError says why.
platform::Module loadModule(const std::string& path);

// Loads a library by its full path with its own folder searched first for the libraries it
// needs (Windows: LOAD_WITH_ALTERED_SEARCH_PATH), as a reader library installed in a folder
// of its own expects; null on failure, with the system's reason in error.
platform::Module loadBesideItsLibraries(const std::string& path, std::string& error);

// The file of the module this code is linked into (a library of ours, or the program), or ""
// when the system does not say.
std::string ownModulePath();

// A folder of platform::visitReaderSearch as a UTF-8 path: on Windows the search's folders are
// in the system's ANSI code page.
std::string searchFolderPath(const char* folder);

// Why the last failed load (loadModule or platform::loadLibrary) of name failed, in the
// system's words. Where that is a library of the wrong kind found on the search path (a
// 64-bit DLL for this 32-bit process), it says so and where that library is.
std::string lastLoadError(const std::string& name);

// The file a loaded module came from, or "" when the system does not say.
std::string modulePath(platform::Module module);

// The version a module records about itself (Windows: its version resource), or "" when it
// records none.
std::string moduleFileVersion(const std::string& path);

// ---- Files -------------------------------------------------------------------------------

struct FileRead {
    enum class Outcome { Ok, CannotOpen, NotRegular, TooLarge, ReadFailed };
    Outcome outcome = Outcome::CannotOpen;
    std::string detail; // CannotOpen, ReadFailed: the system's words; NotRegular: "a folder", ...
    std::uint64_t size = 0; // TooLarge: the file's size
    std::vector<std::uint8_t> bytes;
};

// Reads a regular file of at most limit bytes. Anything else (a folder, a device, a FIFO) is
// refused without reading a byte, and opening never waits for a writer.
FileRead readRegularFile(const std::string& path, std::uint64_t limit);

// Whether both paths name one existing file, also through links or other spellings (a hard
// link, a symbolic link, a short name, another case).
bool sameFile(const std::string& a, const std::string& b);

// Whether path names an existing regular file, or an existing folder (through links too).
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);

// path joined to name with the system's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// Replaces the file at path with bytes: they go to a new file in the same folder, which is
// flushed to the disk and then renamed over path. So path holds its old content or all of
// the new, never a part. Answers "" on success; on failure the new file is gone and the
// answer is the reason, in the system's words.
std::string replaceFile(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// Writes bytes as a new file at path, never replacing a file that is there: the bytes go to
// a temporary file beside it, which is then given the name only if no file holds it yet (a
// hard link, or a rename that refuses an existing target). So several programs writing into
// one folder each get a name of their own, and path is never seen half written.
struct NewFile {
    enum class Outcome { Created, Exists, Failed };
    Outcome outcome = Outcome::Failed;
    std::string reason; // Failed: in the system's words
};
NewFile createNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// A sentence when path is longer than this system takes (in all, or in one of its names),
// else "". Asked after an operation on path failed, to say why in place of the system's words.
std::string pathLengthProblem(const std::string& path);

// Removes folder if it is empty (and only then); answers whether it did. Works for paths
// longer than the system's usual limit too, so that what a capture made it can take away.
bool removeEmptyFolder(const std::string& folder);

// Creates a file in folder and removes it again: "" when that works, else the reason.
std::string probeFolderWritable(const std::string& folder);

// Creates path as a new, empty file, and never opens one that exists: so that two kycaps
// cannot take one name, nor one overwrite what another wrote.
NewFile createEmptyFile(const std::string& path);

// A file written block by block straight to the system (nothing is buffered in the process,
// so a killed process loses nothing written), as a recording is: created new (false with the
// reason when it exists or cannot be made), written, closed.
bool createStreamFile(const std::string& path, std::intptr_t& file, std::string& error);
bool writeStreamFile(std::intptr_t file, const std::uint8_t* data, std::size_t size,
                     std::string& error);
void closeStreamFile(std::intptr_t file);

// ---- Choices -----------------------------------------------------------------------------

// Whether fingerprint readers attach to this system: Windows, which the reader maker's
// library serves. The tools capture from the real reader by default where they do, and from
// the simulated one elsewhere.
bool systemHasReaders();

} // namespace kycap::os

#endif
