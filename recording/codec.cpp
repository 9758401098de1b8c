// The recording file: encoding and checked decoding (docs/recording-format.md).
#include <cstring>

#include "reader/reader_api.h"
#include "recording/arguments.h"
#include "recording/crc32.h"
#include "recording/recording.h"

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

struct FunctionInfo {
    int arguments;
    int outputs[6]; // outputSize per argument
};
// Indexed by Function.
constexpr FunctionInfo kFunctions[kFunctionCount] = {
    {0, {-1, -1, -1, -1, -1, -1}},  // FT_init
    {0, {-1, -1, -1, -1, -1, -1}},  // FT_terminate
    {1, {4, -1, -1, -1, -1, -1}},   // FT_getNumDevices
    {1, {4, -1, -1, -1, -1, -1}},   // FT_createContext
    {1, {-1, -1, -1, -1, -1, -1}},  // FT_disconnectDevice
    {1, {-1, -1, -1, -1, -1, -1}},  // FT_closeContext
    {1, {-1, -1, -1, -1, -1, -1}},  // FT_stopMonitoringDevice
    {2, {-1, 176, -1, -1, -1, -1}}, // FT_getDeviceList
    {2, {-1, -1, -1, -1, -1, -1}},  // FT_startMonitoringDevice
    {2, {-1, 176, -1, -1, -1, -1}}, // FT_getConnectedDeviceInfo
    {3, {-1, -1, -1, -1, -1, -1}},  // FT_connectDevice
    {3, {-1, -1, -1, -1, -1, -1}},  // FT_setupUIlink
    {6, {-1, -1, -1, 0, 4, 4}},     // FT_acquireImage
};

// Indexed by Function, which numbers the functions in the reader list's order (arguments.h).
#define KYCAP_RECORDING_FUNCTION_NAME(name, parameters, arguments) #name,
constexpr const char* kFunctionNames[kFunctionCount] = {
    KYCAP_READER_FUNCTIONS(KYCAP_RECORDING_FUNCTION_NAME)};
#undef KYCAP_RECORDING_FUNCTION_NAME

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
        const std::size_t n = s.size() < kMaxText ? s.size() : kMaxText;
        u16(static_cast<std::uint16_t>(n));
        raw(reinterpret_cast<const std::uint8_t*>(s.data()), n);
    }

  private:
    void little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

void block(Writer& file, std::uint8_t kind, const Writer& payload) {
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
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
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
        // Frames are worth compressing; the small records are not.
        std::vector<std::uint8_t> packed;
        if (o.bytes.size() > 256)
            packed = compress(o.bytes.data(), o.bytes.size());
        const bool deflated = !packed.empty() && packed.size() < o.bytes.size();
        w.u8(deflated ? kDeflated : kStored);
        w.u32(static_cast<std::uint32_t>(o.bytes.size()));
        const std::vector<std::uint8_t>& stored = deflated ? packed : o.bytes;
        w.u32(static_cast<std::uint32_t>(stored.size()));
        w.raw(stored.data(), stored.size());
    }
}

void decodeCall(Reader& in, Record& r, std::uint64_t& total) {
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
        if (length > kMaxTotalOutputBytes - total)
            return in.failAt(lengthAt, "outputs of more than " +
                                           std::to_string(kMaxTotalOutputBytes >> 20) +
                                           " MiB in all");
        total += length;
        if (encoding == kStored && stored != length)
            return in.failAt(lengthAt, "stored output of " + std::to_string(stored) +
                                           " bytes for a length of " + std::to_string(length));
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
    return i < kFunctionCount ? kFunctionNames[i] : "FT_?";
}

int argumentCount(Function function) {
    const auto i = static_cast<std::size_t>(function);
    return i < kFunctionCount ? kFunctions[i].arguments : 0;
}

int outputSize(Function function, int argument) {
    const auto i = static_cast<std::size_t>(function);
    if (i >= kFunctionCount || argument < 0 || argument >= kFunctions[i].arguments)
        return -1;
    return kFunctions[i].outputs[argument];
}

const Output* Record::output(std::uint8_t argument) const {
    for (const Output& o : outputs)
        if (o.argument == argument)
            return &o;
    return nullptr;
}

std::vector<std::uint8_t> encode(const Recording& recording) {
    Writer file;
    file.raw(reinterpret_cast<const std::uint8_t*>(kMagic), sizeof kMagic);
    file.u16(kFormatVersion);
    file.u16(recording.header.flags);
    Writer header;
    const Header& h = recording.header;
    for (const std::string* s :
         {&h.tool, &h.plugin, &h.library, &h.libraryVersion, &h.system, &h.processor})
        header.text(*s);
    block(file, kHeaderBlock, header);
    for (const Record& r : recording.records) {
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
        block(file, static_cast<std::uint8_t>(r.kind), payload);
    }
    Writer end;
    end.u32(static_cast<std::uint32_t>(recording.records.size()));
    block(file, kEndBlock, end);
    return std::move(file.bytes);
}

bool decode(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error) {
    out = Recording{};
    Reader prologue(data, size, 0);
    const std::uint8_t* magic = prologue.span(sizeof kMagic, "magic");
    if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        error = "at byte 0: not a kycap recording (no KYCAPREC signature)";
        return false;
    }
    out.header.version = prologue.u16("format version");
    out.header.flags = prologue.u16("flags");
    if (!prologue.ok()) {
        error = prologue.error();
        return false;
    }
    if (out.header.version != kFormatVersion) {
        error = "at byte 8: format version " + std::to_string(out.header.version) +
                ", this build reads version " + std::to_string(kFormatVersion) + " only";
        return false;
    }

    std::size_t pos = kPrologueBytes;
    bool sawHeader = false;
    std::uint64_t totalOutput = 0;
    for (;;) {
        const std::size_t blockAt = pos;
        if (pos == size) {
            error = "at byte " + std::to_string(pos) +
                    ": truncated: the file ends without its end block";
            return false;
        }
        Reader frame(data + pos, size - pos, pos);
        const std::uint8_t kind = frame.u8("block kind");
        const std::uint32_t length = frame.u32("block length");
        if (!frame.ok()) {
            error = frame.error();
            return false;
        }
        if (length > size - pos - 5 || size - pos - 5 - length < 4) {
            error = "at byte " + std::to_string(blockAt) + ": truncated: block of " +
                    std::to_string(length) + " bytes, " + std::to_string(size - pos - 5) + " left";
            return false;
        }
        const std::uint8_t* payloadData = data + pos + 5;
        Reader crcField(payloadData + length, 4, pos + 5 + length);
        const std::uint32_t crc = crcField.u32("CRC");
        if (crc != crc32(data + pos, 5 + static_cast<std::size_t>(length))) {
            error = "at byte " + std::to_string(blockAt) + ": damaged block (CRC mismatch)";
            return false;
        }
        pos += kBlockOverhead + length;
        Reader in(payloadData, length, blockAt + 5);
        if (!sawHeader && kind != kHeaderBlock) {
            error = "at byte " + std::to_string(blockAt) + ": expected the header block";
            return false;
        }
        if (kind == kHeaderBlock) {
            if (sawHeader) {
                error = "at byte " + std::to_string(blockAt) + ": a second header block";
                return false;
            }
            sawHeader = true;
            Header& h = out.header;
            for (std::string* s :
                 {&h.tool, &h.plugin, &h.library, &h.libraryVersion, &h.system, &h.processor})
                *s = in.text("header text");
        } else if (kind == kEndBlock) {
            const std::uint32_t count = in.u32("record count");
            if (in.ok() && count != out.records.size())
                in.failAt(blockAt, "end block counts " + std::to_string(count) +
                                       " records, the file has " +
                                       std::to_string(out.records.size()));
            if (in.ok() && in.left() == 0 && pos != size)
                in.failAt(pos, std::to_string(size - pos) + " bytes after the end block");
        } else if (kind >= 1 && kind <= 3) {
            if (out.records.size() >= kMaxRecords) {
                error = "at byte " + std::to_string(blockAt) + ": more than " +
                        std::to_string(kMaxRecords) + " records";
                return false;
            }
            Record r;
            r.kind = static_cast<Record::Kind>(kind);
            if (r.kind == Record::Kind::Call) {
                decodeCall(in, r, totalOutput);
            } else {
                r.timeUs = in.u64("time");
                const std::size_t indexAt = in.offset();
                r.index = in.u8(r.kind == Record::Kind::Signal ? "slot" : "callback");
                const int limit = r.kind == Record::Kind::Signal ? 3 : 2;
                if (in.ok() && r.index > limit)
                    in.failAt(indexAt, (r.kind == Record::Kind::Signal ? "slot " : "callback ") +
                                           std::to_string(r.index) + " out of range");
            }
            out.records.push_back(std::move(r));
        } else {
            error = "at byte " + std::to_string(blockAt) + ": unknown block kind " +
                    std::to_string(kind);
            return false;
        }
        if (in.ok() && in.left() != 0)
            in.fail(std::to_string(in.left()) + " unread bytes at the end of the block");
        if (!in.ok()) {
            error = in.error();
            return false;
        }
        if (kind == kEndBlock)
            return true;
    }
}

} // namespace kycap::recording
