// A recorded session with a reader library: what the recording proxy writes and what the
// simulated reader replays. The file layout is docs/recording-format.md; this is its model in
// memory. Nothing here depends on the build's native layout: every field is read and written
// byte by byte, little-endian.
#ifndef KYCAP_RECORDING_H
#define KYCAP_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kycap::recording {

constexpr std::uint16_t kFormatVersion = 1;

// The thirteen reader functions, numbered as the file numbers them (the order in which the
// plugin binds them). The numbers are part of the format: never renumber.
enum class Function : std::uint8_t {
    FT_init = 0,
    FT_terminate = 1,
    FT_getNumDevices = 2,
    FT_createContext = 3,
    FT_disconnectDevice = 4,
    FT_closeContext = 5,
    FT_stopMonitoringDevice = 6,
    FT_getDeviceList = 7,
    FT_startMonitoringDevice = 8,
    FT_getConnectedDeviceInfo = 9,
    FT_connectDevice = 10,
    FT_setupUIlink = 11,
    FT_acquireImage = 12,
};
constexpr int kFunctionCount = 13;
// "FT_init", ...; "FT_?" for a number that is none of them.
const char* functionName(Function function);
// Arguments each function takes (FT_connectDevice's device identifier counts as one).
int argumentCount(Function function);
// What the function writes through argument `argument`: -1 nothing (not a pointer it
// writes), 0 a buffer of the caller's size (FT_acquireImage's), else that many bytes.
int outputSize(Function function, int argument);
// FT_acquireImage's buffer, its one output of the caller's size: the arguments that hold that
// size and the length acquired. What is recorded of it is as far as the length reaches, never
// past the size.
constexpr int kBufferArgument = 3;
constexpr int kBufferSizeArgument = 2;
constexpr int kAcquiredLengthArgument = 4;

// Header flags.
constexpr std::uint16_t kFlagSyntheticImages = 1;           // frames replaced by synthetic ones
constexpr std::uint16_t kKnownFlags = kFlagSyntheticImages; // every other bit must be 0

struct Header {
    std::uint16_t version = kFormatVersion;
    std::uint16_t flags = 0;
    std::string tool;           // the recording tool and its version, e.g. "kycap 1.0.0"
    std::string plugin;         // the plugin and its version
    std::string library;        // full path of the real reader library
    std::string libraryVersion; // its file version resource, "" when it has none
    std::string system;         // operating system and version
    std::string processor;      // processor model
};

// What a function wrote through one of its pointer arguments, as the caller saw it on return.
struct Output {
    std::uint8_t argument = 0; // 0-based index of the pointer argument
    std::vector<std::uint8_t> bytes;
};

struct Record {
    enum class Kind : std::uint8_t { Call = 1, Signal = 2, DisplayCallback = 3 };
    Kind kind = Kind::Call;
    std::uint64_t timeUs = 0; // since the session started; for calls, when the call began

    // Call.
    Function function = Function::FT_init;
    std::uint32_t durationUs = 0;
    std::uint32_t status = 0;
    // Arguments as passed: values as they are (the device identifier as its 8 bytes read
    // little-endian), pointers as 1 when not null and 0 when null.
    std::vector<std::uint64_t> arguments;
    std::vector<Output> outputs; // only for calls that answered 0

    // Signal: the monitoring slot (0 to 3). DisplayCallback: which callback (0 first,
    // 1 buffer, 2 third).
    std::uint8_t index = 0;

    const Output* output(std::uint8_t argument) const;
};

struct Recording {
    Header header;
    std::vector<Record> records;
    // A file that ends before its end block (its recorder was killed, the disk filled) reads
    // up to its last whole block: these are set, and `records` holds the whole blocks' records.
    bool cutShort = false;
    std::uint64_t cutAtByte = 0; // where the first incomplete block (or the end) begins
};
// How long the recorded session lasted: to the end of its last call or its last signal or
// callback, in microseconds. What a replay of it may take, a margin apart.
std::uint64_t sessionLengthUs(const Recording& recording);
// "cut short at byte N, after record M" for a cut-short recording, "" for a whole one.
std::string cutShortText(const Recording& recording);

// What a valid file is, for the writer and the reader alike: the writer never writes what the
// reader refuses. The bounds fit sessions of hours and the largest buffer a library may
// report. A reader holds one block at a time (recording/stream.h), so what it allocates at
// once is bounded by these, not by the file: an output inflates to at most
// kMaxCompressedOutput bytes (and kMaxInflation times its stored bytes).
constexpr std::uint32_t kMaxText = 4096;
constexpr std::uint32_t kMaxOutputBytes = 256u << 20; // one output, as the caller saw it
constexpr std::uint32_t kMaxInflation = 1032;         // deflate's best ratio, rounded up
// The largest output the writer compresses; larger ones it stores as they are. So what a
// reader inflates at once is bounded by this, whatever the file claims.
constexpr std::uint32_t kMaxCompressedOutput = 16u << 20;
constexpr std::uint32_t kMaxRecords = 100000000;
constexpr std::uint64_t kMaxSessionUs = 31ull * 24 * 3600 * 1000000; // a record's time: 31 days

// Whether `text` may stand in a file: at most kMaxText bytes of UTF-8, no NUL. `why` says
// what is wrong.
bool validText(const std::string& text, std::string& why);
// `text` made valid for a file: each byte that is NUL or not part of UTF-8 replaced by '?',
// cut to kMaxText bytes at a character's boundary. A valid text is left as it is.
std::string fileText(const std::string& text);
// `text` for a terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8
// written as \xNN, so that no text from a file can move the cursor, clear the screen or begin
// a line of its own. Everything else is left as it is: a Windows path reads as one.
std::string printableText(const std::string& text);

// The file's bytes (frames compressed).
std::vector<std::uint8_t> encode(const Recording& recording);
// The same in pieces, for a writer that writes each block as it comes: the prologue and the
// header block; a record's block; the end block. An output over kMaxOutputBytes is written cut
// to that size (a cut acquisition buffer is then shorter than the acquired length, which
// replay treats as a divergence); texts are written as fileText makes them.
std::vector<std::uint8_t> encodeStart(const Header& header);
void encodeRecord(const Record& record, std::vector<std::uint8_t>& out); // appends the block
std::vector<std::uint8_t> encodeEnd(std::uint32_t records);
// Parses a whole file into memory (tests and tools that edit recordings; replay and listing
// read it as a stream, recording/stream.h). On failure answers false with a one-line reason
// that names the byte offset ("at byte 1234: ..."), and leaves `out` unspecified. A file cut
// short (see Recording) is not a failure; a damaged block is, wherever it is. Never reads
// outside `data`.
bool decode(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error);

// A stand-in for a real finger's frame: `length` bytes whose last 384 x 289 are a synthetic
// pattern (drawn from `serial`), anything before it a constant. For --no-images.
std::vector<std::uint8_t> syntheticFrame(std::size_t length, std::uint32_t serial);
// Replaces every acquired buffer with a synthetic one of the same length and sets the flag.
void replaceImages(Recording& recording);

// zlib streams.
std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size);
// Inflates into exactly `size` bytes; false when the stream is damaged or of another size.
bool inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
             std::size_t expected);

} // namespace kycap::recording

#endif
