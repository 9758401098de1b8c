/*
 * Decides whether a file's bytes can be taken as a raw frame and where in them that frame starts.
 * The content is compared with known file formats first, and only then does the size decide. The
 * answer is a RawInput, holding either the frame's offset and a description or the reason for
 * refusal. Refusals are phrases without a subject, such as "is empty", for the caller to put a
 * name in front of.
 */
#include "host/common/raw_input.h"

#include "os/pe.h"

#include <cstring>
#include <utility>

namespace kycap::tool {

namespace {

// The size test comes first, so input too short for the signature is simply no match and is never
// read past its end. Bytes are compared with memcmp because some signatures contain zeros.
bool startsWith(const std::uint8_t* bytes, std::size_t size, std::size_t offset, const char* magic,
                std::size_t magicSize) {
    return size >= offset + magicSize && std::memcmp(bytes + offset, magic, magicSize) == 0;
}

// Only the top byte needs the cast: as a plain int, 0x80 or more shifted by 24 would run into the
// sign bit.
std::uint32_t little32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Signatures of four bytes or more: long enough that no frame of a real finger starts with
// one by chance.
struct Signature {
    // Where the signature starts, counted from the file's first byte; not 0 for formats that begin
    // with a length.
    std::size_t offset;
    const char* magic;
    std::size_t magicSize;
    // A noun with its article, since checkRawInput puts "is " before it.
    const char* format;
};

// Fills both magic and magicSize. sizeof counts embedded zeros where strlen would stop: "II*\0"
// gives 4, not 3. It works on string literals only, as a pointer's sizeof would be the pointer's
// own size.
#define KYCAP_MAGIC(text) text, sizeof(text) - 1

// The first match wins. The ELF entry is split into two literals because E and F are hex digits,
// which the \x7f escape would otherwise swallow.
const Signature kSignatures[] = {
    {0, KYCAP_MAGIC("\x89PNG\r\n\x1a\n"), "a PNG image"},
    {0, KYCAP_MAGIC("\0\0\0\x0cjP  \r\n\x87\n"), "a JPEG 2000 image"},
    {0, KYCAP_MAGIC("GIF87a"), "a GIF image"},
    {0, KYCAP_MAGIC("GIF89a"), "a GIF image"},
    {0, KYCAP_MAGIC("II*\0"), "a TIFF image"},
    {0, KYCAP_MAGIC("MM\0*"), "a TIFF image"},
    {0,
     KYCAP_MAGIC("\x7f"
                 "ELF"),
     "an ELF program or library"},
    {0, KYCAP_MAGIC("\xfe\xed\xfa\xce"), "a Mach-O program or library"},
    {0, KYCAP_MAGIC("\xce\xfa\xed\xfe"), "a Mach-O program or library"},
    {0, KYCAP_MAGIC("\xfe\xed\xfa\xcf"), "a Mach-O program or library"},
    {0, KYCAP_MAGIC("\xcf\xfa\xed\xfe"), "a Mach-O program or library"},
    {0, KYCAP_MAGIC("PK\x03\x04"), "a ZIP archive"},
    {0, KYCAP_MAGIC("PK\x05\x06"), "a ZIP archive"},
    {0, KYCAP_MAGIC("%PDF-"), "a PDF document"},
    {0, KYCAP_MAGIC("\x1f\x8b\x08"), "a gzip file"},
    {0, KYCAP_MAGIC("7z\xbc\xaf\x27\x1c"), "a 7z archive"},
    {0, KYCAP_MAGIC("Rar!\x1a\x07"), "a RAR archive"},
    {0, KYCAP_MAGIC("KYCAPREC"), "a kycap recording (kycap replay saves its images)"},
    {4, KYCAP_MAGIC("ftyp"), "an ISO media file (HEIF, AVIF, MP4, ...)"},
};

#undef KYCAP_MAGIC

// Two-byte signatures are only believed with the structure that follows them, since a frame
// may well start with two such grey values.

// "BM", then two reserved words of 0 and the size of a known bitmap header at byte 14.
bool isBmp(const std::uint8_t* bytes, std::size_t size) {
    // The size test must stand before the read at byte 6; 18 bytes also cover the header size read
    // from bytes 14 to 17.
    if (!startsWith(bytes, size, 0, "BM", 2) || size < 18 || little32(bytes + 6) != 0)
        return false;
    const std::uint32_t infoSize = little32(bytes + 14);
    for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (infoSize == known)
            return true;
    return false;
}

// The start-of-image marker, then a marker that can open a JPEG file (an APPn, DQT, DHT, DRI,
// SOFn or COM segment) and that segment's length: a frame often starts with runs of 255, so
// FF D8 FF alone is no sign.
bool isJpeg(const std::uint8_t* bytes, std::size_t size) {
    if (size < 6 || bytes[0] != 0xff || bytes[1] != 0xd8 || bytes[2] != 0xff)
        return false;
    const std::uint8_t marker = bytes[3];
    // C4, C8 and CC lie within the SOFn range but are not frame headers; C4 is DHT and is let in
    // by its own test. A run of 255 after FF D8 fails here, since FF is no listed marker.
    const bool opensFile =
        (marker >= 0xe0 && marker <= 0xef) || marker == 0xdb || marker == 0xc4 || marker == 0xdd ||
        marker == 0xfe ||
        (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc);
    // A segment's length is big-endian and includes its own two bytes, so less than 2 is
    // impossible: 00 10 is 16 and passes, 00 00 does not.
    const unsigned length = static_cast<unsigned>(bytes[4]) << 8 | bytes[5];
    return opensFile && length >= 2;
}

// "P1" to "P6" and a white-space character: a Netpbm image, such as a grey PGM.
bool isNetpbm(const std::uint8_t* bytes, std::size_t size) {
    if (size < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return false;
    return bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\r' || bytes[2] == '\n';
}

std::string dimensions(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string frameSize() {
    return dimensions(imaging::kRawWidth, imaging::kRawHeight);
}

RawInput accept(std::size_t frameOffset, std::string description) {
    RawInput input;
    input.accepted = true;
    input.frameOffset = frameOffset;
    input.description = std::move(description);
    return input;
}

// Leaves accepted as RawInput initialises it, so that default has to mean refused.
RawInput refuse(std::string description) {
    RawInput input;
    input.description = std::move(description);
    return input;
}

std::string bytesText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

// An empty result means no known format, which checkRawInput tests for. Fixed signatures are tried
// before the checks that look at structure.
std::string knownFormatOf(const std::uint8_t* bytes, std::size_t size) {
    for (const Signature& s : kSignatures)
        if (startsWith(bytes, size, s.offset, s.magic, s.magicSize))
            return s.format;
    if (isJpeg(bytes, size))
        return "a JPEG image";
    if (os::isPe(bytes, size))
        return "a Windows program or library (PE)";
    if (isBmp(bytes, size))
        return "a BMP image";
    // Bytes 4 to 7 hold the RIFF size, so the kind of content is named at byte 8.
    if (startsWith(bytes, size, 0, "RIFF", 4))
        return startsWith(bytes, size, 8, "WEBP", 4) ? "a WebP image"
                                                     : "a RIFF file (WAV, AVI, ...)";
    if (isNetpbm(bytes, size))
        return "a Netpbm image (PBM, PGM or PPM)";
    return {};
}

std::string takeAsRawHint() {
    return std::string("; if it is a raw frame all the same, say so with ") + kTakeAsRawOption;
}

RawInput checkRawInput(const std::uint8_t* bytes, std::size_t size, bool frameAtEnd,
                       bool takeAsRaw) {
    // takeAsRaw skips only the format check; the size rules below still apply.
    const std::string format = takeAsRaw ? std::string() : knownFormatOf(bytes, size);
    // This comes before the sizes, so a recognised file is refused even when it happens to be
    // exactly as long as a frame.
    if (!format.empty())
        return refuse("is " + format + ", not a raw frame; correct takes raw " + frameSize() +
                      " grey bytes or a grey 8-bit PNG" + takeAsRawHint());
    if (size == 0)
        return refuse("is empty");
    // The two exact sizes are settled before frameAtEnd is looked at, so that option changes
    // nothing for them.
    if (size == kFrameBytes)
        return accept(0, "a raw " + frameSize() + " frame");
    // The extra row comes first, so the offset skips it and the frame is the rest.
    if (size == kSensorRowBytes)
        return accept(size - kFrameBytes,
                      "a raw " + dimensions(imaging::kRawWidth, imaging::kRawHeight + 1) +
                          " acquisition, its last " + std::to_string(imaging::kRawHeight) +
                          " rows");
    // Must stay ahead of the frameAtEnd case, whose unsigned subtraction would wrap for a shorter
    // file.
    if (size < kFrameBytes)
        return refuse("holds " + bytesText(size) + ", fewer than the " +
                      std::to_string(kFrameBytes) + " of a raw " + frameSize() + " frame");
    // Whatever precedes the frame is skipped: with 100 bytes more than a frame, the offset is 100.
    if (frameAtEnd)
        return accept(size - kFrameBytes,
                      "raw, " + bytesText(size) + ": the last " + std::to_string(kFrameBytes));
    // A longer file of no known size is not guessed at; the message gives the sizes that would do
    // and the option that settles it.
    return refuse("holds " + bytesText(size) + "; a raw frame is " + std::to_string(kFrameBytes) +
                  " bytes (" + frameSize() + " grey bytes, row by row), or " +
                  std::to_string(kSensorRowBytes) + " with the sensor's leading row: if the last " +
                  std::to_string(kFrameBytes) + " bytes of this file are the frame, say so with " +
                  kFrameAtEndOption);
}

} // namespace kycap::tool
