// The recording file: encoding and checked decoding (docs/recording-format.md).
#include <cstring>
#include <type_traits>

#include "reader/reader_api.h"
#include "recording/arguments.h"
#include "recording/crc32.h"
#include "recording/recording.h"
#include "recording/stream.h"

namespace kycap::recording {

namespace {

constexpr char kMagic[8] = {'K', 'Y', 'C', 'A', 'P', 'R', 'E', 'C'};
constexpr std::size_t kPrologueBytes = 12; // magic, version, flags

// Block kinds besides the record kinds 1 to 3.
constexpr std::uint8_t kHeaderBlock = 0x10;
constexpr std::uint8_t kEndBlock = 0xFF;
constexpr std::size_t kBlockOverhead = 1 + 4 + 4; // kind, length, CRC

constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kDeflated = 1;

// What each function writes through its arguments (outputSize), by Function. The rows are
// tied to the reader list (KYCAP_READER_FUNCTIONS) at compile time below: each row's name is
// the list's function of that number, and each size is that of what the list's parameter
// points to. Which pointers a function writes through is not in the list, hence the table.
struct FunctionOutputs {
    const char* name;
    int outputs[6]; // outputSize per argument
};
constexpr FunctionOutputs kFunctions[kFunctionCount] = {
    {"FT_init", {-1, -1, -1, -1, -1, -1}},
    {"FT_terminate", {-1, -1, -1, -1, -1, -1}},
    {"FT_getNumDevices", {4, -1, -1, -1, -1, -1}},
    {"FT_createContext", {4, -1, -1, -1, -1, -1}},
    {"FT_disconnectDevice", {-1, -1, -1, -1, -1, -1}},
    {"FT_closeContext", {-1, -1, -1, -1, -1, -1}},
    {"FT_stopMonitoringDevice", {-1, -1, -1, -1, -1, -1}},
    {"FT_getDeviceList", {-1, 176, -1, -1, -1, -1}},
    {"FT_startMonitoringDevice", {-1, -1, -1, -1, -1, -1}},
    {"FT_getConnectedDeviceInfo", {-1, 176, -1, -1, -1, -1}},
    {"FT_connectDevice", {-1, -1, -1, -1, -1, -1}},
    {"FT_setupUIlink", {-1, -1, -1, -1, -1, -1}},
    {"FT_acquireImage", {-1, -1, -1, 0, 4, 4}},
};

// A parameter's pointee size: -1 for a value, 0 for void*.
template <typename P> constexpr int pointeeSize() {
    if constexpr (!std::is_pointer_v<P>)
        return -1;
    else if constexpr (std::is_void_v<std::remove_pointer_t<P>>)
        return 0;
    else
        return static_cast<int>(sizeof(std::remove_pointer_t<P>));
}
// One function of the list, as the table needs it: its name, parameter count and pointees.
struct ListedFunction {
    const char* name;
    int arguments;
    int pointees[6];
};
template <typename... P>
constexpr ListedFunction listed(const char* name, reader::Status(KYCAP_CDECL*)(P...)) {
    const int sizes[] = {pointeeSize<P>()..., -1};
    ListedFunction f{name, static_cast<int>(sizeof...(P)), {-1, -1, -1, -1, -1, -1}};
    for (std::size_t i = 0; i < sizeof...(P) && i < 6; ++i)
        f.pointees[i] = sizes[i];
    return f;
}
#define KYCAP_RECORDING_LISTED(name, parameters, arguments)                                        \
    listed(#name, static_cast<reader::name##_t>(nullptr)),
constexpr ListedFunction kListed[kFunctionCount] = {KYCAP_READER_FUNCTIONS(KYCAP_RECORDING_LISTED)};
#undef KYCAP_RECORDING_LISTED

constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}
constexpr bool tableFollowsTheList() {
    for (int i = 0; i < kFunctionCount; ++i) {
        if (!sameName(kFunctions[i].name, kListed[i].name) || kListed[i].arguments > 6)
            return false;
        for (int a = 0; a < 6; ++a) {
            const int size = kFunctions[i].outputs[a];
            const int pointee = a < kListed[i].arguments ? kListed[i].pointees[a] : -2;
            // An output is written through a pointer of that argument, of its pointee's size
            // (0, the caller's buffer, through a byte pointer); no output past the arguments.
            if (size > 0 && size != pointee)
                return false;
            if (size == 0 && pointee != 1)
                return false;
            if (size >= 0 && pointee == -2)
                return false;
        }
    }
    return true;
}
static_assert(tableFollowsTheList(), "each row of kFunctions names the function of its number "
                                     "in the reader list, with outputs of its parameters' sizes");

class Writer {
  public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { little(v, 2); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void raw(const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
    }
    void text(const std::string& s) {
        const std::string valid = fileText(s);
        u16(static_cast<std::uint16_t>(valid.size()));
        raw(reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size());
    }

  private:
    void little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

void block(Writer& file, std::uint8_t kind, const Writer& payload) {
    file.bytes.reserve(file.bytes.size() + kBlockOverhead + payload.bytes.size());
    const std::size_t start = file.bytes.size();
    file.u8(kind);
    file.u32(static_cast<std::uint32_t>(payload.bytes.size()));
    file.raw(payload.bytes.data(), payload.bytes.size());
    file.u32(crc32(file.bytes.data() + start, file.bytes.size() - start));
}

// Reads a bounded span; every read checks what is left and records the first failure with
// the absolute offset of the field that did not fit.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size, std::size_t base)
        : data_(data), size_(size), base_(base) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t offset() const { return base_ + pos_; }
    std::size_t left() const { return size_ - pos_; }
    void fail(const std::string& why) { failAt(offset(), why); }
    void failAt(std::size_t at, const std::string& why) {
        if (error_.empty())
            error_ = "at byte " + std::to_string(at) + ": " + why;
    }

    std::uint64_t little(int n, const char* what) {
        if (!ok())
            return 0;
        if (left() < static_cast<std::size_t>(n)) {
            fail(std::string("truncated: ") + what + " needs " + std::to_string(n) + " bytes, " +
                 std::to_string(left()) + " left");
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += static_cast<std::size_t>(n);
        return v;
    }
    std::uint8_t u8(const char* what) { return static_cast<std::uint8_t>(little(1, what)); }
    std::uint16_t u16(const char* what) { return static_cast<std::uint16_t>(little(2, what)); }
    std::uint32_t u32(const char* what) { return static_cast<std::uint32_t>(little(4, what)); }
    std::uint64_t u64(const char* what) { return little(8, what); }
    const std::uint8_t* span(std::size_t n, const char* what) {
        if (!ok())
            return nullptr;
        if (left() < n) {
            fail(std::string("truncated: ") + what + " needs " + std::to_string(n) + " bytes, " +
                 std::to_string(left()) + " left");
            return nullptr;
        }
        const std::uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    std::string text(const char* what) {
        const std::size_t at = offset();
        const std::uint16_t n = u16(what);
        if (ok() && n > kMaxText) {
            failAt(at, std::string(what) + " is " + std::to_string(n) + " bytes long, more than " +
                           std::to_string(kMaxText));
            return {};
        }
        const std::uint8_t* p = span(n, what);
        if (!p)
            return {};
        std::string text(reinterpret_cast<const char*>(p), n);
        std::string why;
        if (!validText(text, why))
            failAt(at, std::string(what) + " is " + why);
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t base_;
    std::size_t pos_ = 0;
    std::string error_;
};

void encodeCall(Writer& w, const Record& r) {
    w.u8(static_cast<std::uint8_t>(r.function));
    w.u64(r.timeUs);
    w.u32(r.durationUs);
    w.u32(r.status);
    w.u8(static_cast<std::uint8_t>(r.arguments.size()));
    for (std::uint64_t a : r.arguments)
        w.u64(a);
    w.u8(static_cast<std::uint8_t>(r.outputs.size()));
    for (const Output& o : r.outputs) {
        w.u8(o.argument);
        // Only the caller's buffer can exceed the limit; it is recorded cut (outputSize).
        const std::size_t length =
            o.bytes.size() < kMaxOutputBytes ? o.bytes.size() : kMaxOutputBytes;
        // Frames are worth compressing; the small records are not, and buffers beyond any
        // frame's size would hold the recorder up for seconds.
        std::vector<std::uint8_t> packed;
        if (length > 256 && length <= kMaxCompressedOutput)
            packed = compress(o.bytes.data(), length);
        const bool deflated = !packed.empty() && packed.size() < length;
        w.u8(deflated ? kDeflated : kStored);
        w.u32(static_cast<std::uint32_t>(length));
        w.u32(static_cast<std::uint32_t>(deflated ? packed.size() : length));
        w.raw(deflated ? packed.data() : o.bytes.data(), deflated ? packed.size() : length);
    }
}

std::uint32_t readLength(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The largest payload a block of this kind has as the writer writes it; 0 for no kind of
// block. A call holds its fixed fields (67 bytes at most), one 10-byte header per output, the
// small outputs (176 bytes at most, five at most) and the one buffer of at most kMaxOutputBytes.
std::uint64_t maxPayload(std::uint8_t kind) {
    switch (kind) {
    case kHeaderBlock:
        return 6 * (2 + std::uint64_t{kMaxText});
    case kEndBlock:
        return 4;
    case static_cast<std::uint8_t>(Record::Kind::Call):
        return std::uint64_t{kMaxOutputBytes} + 4096;
    case static_cast<std::uint8_t>(Record::Kind::Signal):
    case static_cast<std::uint8_t>(Record::Kind::DisplayCallback):
        return 64;
    default:
        return 0;
    }
}

void decodeCall(Reader& in, Record& r) {
    const std::size_t functionAt = in.offset();
    const std::uint8_t function = in.u8("function");
    if (in.ok() && function >= kFunctionCount)
        return in.failAt(functionAt, "unknown function number " + std::to_string(function));
    r.function = static_cast<Function>(function);
    r.timeUs = in.u64("time");
    r.durationUs = in.u32("duration");
    r.status = in.u32("status");
    const std::size_t countAt = in.offset();
    const std::uint8_t arguments = in.u8("argument count");
    if (in.ok() && arguments != argumentCount(r.function))
        return in.failAt(countAt, std::string(functionName(r.function)) + " with " +
                                      std::to_string(arguments) + " arguments, not " +
                                      std::to_string(argumentCount(r.function)));
    for (int i = 0; i < arguments && in.ok(); ++i)
        r.arguments.push_back(in.u64("argument"));
    const std::uint8_t outputs = in.u8("output count");
    for (int i = 0; i < outputs && in.ok(); ++i) {
        Output o;
        const std::size_t argumentAt = in.offset();
        o.argument = in.u8("output argument");
        const int size = in.ok() ? outputSize(r.function, o.argument) : 0;
        if (in.ok() && size < 0)
            return in.failAt(argumentAt, std::string(functionName(r.function)) +
                                             " writes nothing through argument " +
                                             std::to_string(o.argument));
        for (const Output& earlier : r.outputs)
            if (in.ok() && earlier.argument == o.argument)
                return in.failAt(argumentAt,
                                 "argument " + std::to_string(o.argument) + " written twice");
        const std::size_t encodingAt = in.offset();
        const std::uint8_t encoding = in.u8("encoding");
        const std::size_t lengthAt = in.offset();
        const std::uint32_t length = in.u32("length");
        const std::uint32_t stored = in.u32("stored length");
        if (!in.ok())
            return;
        if (encoding != kStored && encoding != kDeflated)
            return in.failAt(encodingAt, "unknown encoding " + std::to_string(encoding));
        if ((size > 0 && length != static_cast<std::uint32_t>(size)) || length > kMaxOutputBytes)
            return in.failAt(lengthAt, "output of " + std::to_string(length) + " bytes for " +
                                           functionName(r.function) + " argument " +
                                           std::to_string(o.argument));
        if (encoding == kStored && stored != length)
            return in.failAt(lengthAt, "stored output of " + std::to_string(stored) +
                                           " bytes for a length of " + std::to_string(length));
        if (encoding == kDeflated && length / kMaxInflation > stored)
            return in.failAt(lengthAt, "compressed output of " + std::to_string(stored) +
                                           " bytes for a length of " + std::to_string(length) +
                                           ", more than deflate can reach");
        // The writer compresses no output larger than kMaxCompressedOutput: one that claims
        // more is none of its, and what a reader inflates at once stays that bound.
        if (encoding == kDeflated && length > kMaxCompressedOutput)
            return in.failAt(lengthAt, "compressed output of " + std::to_string(length) +
                                           " bytes, more than the " +
                                           std::to_string(kMaxCompressedOutput) +
                                           " the writer compresses");
        const std::size_t dataAt = in.offset();
        const std::uint8_t* data = in.span(stored, "output data");
        if (!data)
            return;
        if (encoding == kStored)
            o.bytes.assign(data, data + stored);
        else if (!inflate(data, stored, o.bytes, length))
            return in.failAt(dataAt, "damaged compressed output (does not inflate to " +
                                         std::to_string(length) + " bytes)");
        r.outputs.push_back(std::move(o));
    }
}

} // namespace

const char* functionName(Function function) {
    const auto i = static_cast<std::size_t>(function);
    return i < kFunctionCount ? kListed[i].name : "FT_?";
}

int argumentCount(Function function) {
    const auto i = static_cast<std::size_t>(function);
    return i < kFunctionCount ? kListed[i].arguments : 0;
}

int outputSize(Function function, int argument) {
    const auto i = static_cast<std::size_t>(function);
    if (i >= kFunctionCount || argument < 0 || argument >= kListed[i].arguments)
        return -1;
    return kFunctions[i].outputs[argument];
}

const Output* Record::output(std::uint8_t argument) const {
    for (const Output& o : outputs)
        if (o.argument == argument)
            return &o;
    return nullptr;
}

std::uint64_t sessionLengthUs(const Recording& recording) {
    std::uint64_t end = 0;
    for (const Record& r : recording.records) {
        const std::uint64_t last =
            r.timeUs + (r.kind == Record::Kind::Call ? std::uint64_t{r.durationUs} : 0);
        end = last > end ? last : end; // times are at most kMaxSessionUs: no overflow
    }
    return end;
}

std::string cutShortText(const Recording& recording) {
    if (!recording.cutShort)
        return "";
    return "cut short at byte " + std::to_string(recording.cutAtByte) + ", after record " +
           std::to_string(recording.records.size());
}

std::vector<std::uint8_t> encodeStart(const Header& h) {
    Writer file;
    file.raw(reinterpret_cast<const std::uint8_t*>(kMagic), sizeof kMagic);
    file.u16(kFormatVersion);
    file.u16(h.flags);
    Writer header;
    for (const std::string* s :
         {&h.tool, &h.plugin, &h.library, &h.libraryVersion, &h.system, &h.processor})
        header.text(*s);
    block(file, kHeaderBlock, header);
    return std::move(file.bytes);
}

void encodeRecord(const Record& r, std::vector<std::uint8_t>& out) {
    Writer payload;
    switch (r.kind) {
    case Record::Kind::Call:
        encodeCall(payload, r);
        break;
    case Record::Kind::Signal:
    case Record::Kind::DisplayCallback:
        payload.u64(r.timeUs);
        payload.u8(r.index);
        break;
    }
    Writer file;
    file.bytes = std::move(out);
    block(file, static_cast<std::uint8_t>(r.kind), payload);
    out = std::move(file.bytes);
}

std::vector<std::uint8_t> encodeEnd(std::uint32_t records) {
    Writer file;
    Writer end;
    end.u32(records);
    block(file, kEndBlock, end);
    return std::move(file.bytes);
}

std::vector<std::uint8_t> encode(const Recording& recording) {
    std::vector<std::uint8_t> bytes = encodeStart(recording.header);
    for (const Record& r : recording.records)
        encodeRecord(r, bytes);
    const std::vector<std::uint8_t> end =
        encodeEnd(static_cast<std::uint32_t>(recording.records.size()));
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

std::size_t MemorySource::read(std::uint8_t* to, std::size_t size) {
    const std::size_t n = size < size_ - pos_ ? size : size_ - pos_;
    if (n)
        std::memcpy(to, data_ + pos_, n);
    pos_ += n;
    return n;
}

std::uint64_t MemorySource::countRest() {
    const std::size_t rest = size_ - pos_;
    pos_ = size_;
    return rest;
}

std::uint64_t FileSource::countRest() {
    std::uint64_t rest = 0;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = read(chunk, sizeof chunk)) > 0;)
        rest += n;
    return rest;
}

RecordingReader::Step RecordingReader::cut() {
    cutShort_ = ended_ = true;
    cutAt_ = pos_;
    return Step::End;
}

bool RecordingReader::start(Header& header, std::string& error) {
    header = Header{};
    std::uint8_t prologue[kPrologueBytes];
    const std::size_t got = source_.read(prologue, sizeof prologue);
    if (got < sizeof kMagic || std::memcmp(prologue, kMagic, sizeof kMagic) != 0) {
        error = "at byte 0: not a kycap recording (no KYCAPREC signature)";
        return false;
    }
    Reader fields(prologue + sizeof kMagic, got - sizeof kMagic, sizeof kMagic);
    header.version = fields.u16("format version");
    header.flags = fields.u16("flags");
    if (!fields.ok()) {
        error = fields.error();
        return false;
    }
    if (header.version != kFormatVersion) {
        error = "at byte 8: format version " + std::to_string(header.version) +
                ", this build reads version " + std::to_string(kFormatVersion) + " only";
        return false;
    }
    // Flags this build does not know would change what the file means: refused, at the
    // byte that holds the first of them.
    const std::uint16_t unknownFlags = header.flags & ~kKnownFlags;
    if (unknownFlags != 0) {
        error = "at byte " + std::to_string((unknownFlags & 0xFF) ? 10 : 11) +
                ": unknown header flags " + std::to_string(unknownFlags) +
                " (only bit 0, synthetic images, is defined)";
        return false;
    }
    pos_ = kPrologueBytes;
    // The header block (readBlock refuses any other first block); a file cut within it reads
    // as cut short, with no header texts.
    Record none;
    const Step step = readBlock(none, &header, error);
    return step != Step::Failed;
}

RecordingReader::Step RecordingReader::next(Record& out, std::string& error) {
    return readBlock(out, nullptr, error);
}

RecordingReader::Step RecordingReader::readBlock(Record& out, Header* header, std::string& error) {
    if (ended_)
        return Step::End;
    {
        const std::uint64_t blockAt = pos_;
        // A block the file ends within, or before: what the recorder wrote when it stopped
        // is every block before it. Only a block that can be one is taken for the cut: one
        // of a known kind whose length a block of that kind can have; anything else is damage.
        // (A damaged length that stays plausible and reaches past the end reads as a cut.)
        std::uint8_t frame[5];
        const std::size_t got = source_.read(frame, sizeof frame);
        const std::uint64_t limit = got > 0 ? maxPayload(frame[0]) : 0;
        if (got > 0 && limit == 0) {
            error = "at byte " + std::to_string(blockAt) + ": unknown block kind " +
                    std::to_string(frame[0]);
            return Step::Failed;
        }
        if (got < sizeof frame)
            return cut();
        const std::uint8_t kind = frame[0];
        const std::uint32_t length = readLength(frame + 1);
        if (length > limit) {
            error = "at byte " + std::to_string(blockAt) + ": damaged block (length " +
                    std::to_string(length) + ", more than a block of kind " + std::to_string(kind) +
                    " holds)";
            return Step::Failed;
        }
        const std::size_t rest = static_cast<std::size_t>(length) + 4;
        block_.resize(sizeof frame + rest);
        std::memcpy(block_.data(), frame, sizeof frame);
        if (source_.read(block_.data() + sizeof frame, rest) < rest)
            return cut();
        const std::uint8_t* payloadData = block_.data() + sizeof frame;
        Reader crcField(payloadData + length, 4, static_cast<std::size_t>(blockAt) + 5 + length);
        const std::uint32_t crc = crcField.u32("CRC");
        if (crc != crc32(block_.data(), 5 + static_cast<std::size_t>(length))) {
            error = "at byte " + std::to_string(blockAt) + ": damaged block (CRC mismatch)";
            return Step::Failed;
        }
        pos_ += kBlockOverhead + length;
        Reader in(payloadData, length, static_cast<std::size_t>(blockAt) + 5);
        const bool sawHeader = header == nullptr;
        if (!sawHeader && kind != kHeaderBlock) {
            error = "at byte " + std::to_string(blockAt) + ": expected the header block";
            return Step::Failed;
        }
        Step step = Step::Record;
        if (kind == kHeaderBlock) {
            if (sawHeader) {
                error = "at byte " + std::to_string(blockAt) + ": a second header block";
                return Step::Failed;
            }
            for (std::string* s : {&header->tool, &header->plugin, &header->library,
                                   &header->libraryVersion, &header->system, &header->processor})
                *s = in.text("header text");
        } else if (kind == kEndBlock) {
            const std::uint32_t count = in.u32("record count");
            if (in.ok() && count != records_)
                in.failAt(static_cast<std::size_t>(blockAt),
                          "end block counts " + std::to_string(count) + " records, the file has " +
                              std::to_string(records_));
            if (in.ok() && in.left() == 0) {
                const std::uint64_t after = source_.countRest();
                if (after != 0)
                    in.failAt(static_cast<std::size_t>(pos_),
                              std::to_string(after) + " bytes after the end block");
            }
            step = Step::End;
        } else if (kind >= 1 && kind <= 3) {
            if (records_ >= kMaxRecords) {
                error = "at byte " + std::to_string(blockAt) + ": more than " +
                        std::to_string(kMaxRecords) + " records";
                return Step::Failed;
            }
            Record r;
            r.kind = static_cast<Record::Kind>(kind);
            const std::size_t timeAt =
                static_cast<std::size_t>(blockAt) + (r.kind == Record::Kind::Call ? 6 : 5);
            if (r.kind == Record::Kind::Call) {
                decodeCall(in, r);
            } else {
                r.timeUs = in.u64("time");
                const std::size_t indexAt = in.offset();
                r.index = in.u8(r.kind == Record::Kind::Signal ? "slot" : "callback");
                const int most = r.kind == Record::Kind::Signal ? 3 : 2;
                if (in.ok() && r.index > most)
                    in.failAt(indexAt, (r.kind == Record::Kind::Signal ? "slot " : "callback ") +
                                           std::to_string(r.index) + " out of range");
            }
            // Time runs forwards from call to call, and nothing comes before the call it
            // follows began; a session lasts kMaxSessionUs at most. So no gap a replay waits
            // for is longer than the session, and no sum of times overflows.
            if (in.ok() && r.timeUs > kMaxSessionUs)
                in.failAt(timeAt, "time " + std::to_string(r.timeUs) + " us, past " +
                                      std::to_string(kMaxSessionUs / 86400000000ull) + " days");
            if (in.ok() && r.timeUs < lastCallUs_)
                in.failAt(timeAt, "time " + std::to_string(r.timeUs) +
                                      " us, before the call before it (" +
                                      std::to_string(lastCallUs_) + " us)");
            if (r.kind == Record::Kind::Call)
                lastCallUs_ = r.timeUs;
            out = std::move(r);
            ++records_;
        } else {
            error = "at byte " + std::to_string(blockAt) + ": unknown block kind " +
                    std::to_string(kind);
            return Step::Failed;
        }
        if (in.ok() && in.left() != 0)
            in.fail(std::to_string(in.left()) + " unread bytes at the end of the block");
        if (!in.ok()) {
            error = in.error();
            return Step::Failed;
        }
        if (step == Step::End)
            ended_ = true;
        return step;
    }
}

bool decode(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error) {
    out = Recording{};
    MemorySource source(data, size);
    RecordingReader reader(source);
    if (!reader.start(out.header, error))
        return false;
    for (;;) {
        Record r;
        const RecordingReader::Step step = reader.next(r, error);
        if (step == RecordingReader::Step::Failed)
            return false;
        if (step == RecordingReader::Step::End)
            break;
        out.records.push_back(std::move(r));
    }
    out.cutShort = reader.cutShort();
    out.cutAtByte = reader.cutAtByte();
    return true;
}

} // namespace kycap::recording
