// Makes the recordings that users and attackers could hand kycap replay, from a good one, for
// the tool's tests (tests/recording.cmake):
//
//   craft_recording IN OUT cut K        the file as a recorder killed while writing record
//                                       K + 1 leaves it: K whole records, half of the next
//                                       block, no end block
//   craft_recording IN OUT gap K US     US microseconds of silence before record K (from 1)
//   craft_recording IN OUT header TEXT  TEXT, with "\e", "\r" and "\n" made the control
//                                       characters, as the tool's and the system's names
//   craft_recording IN OUT long-acquisition
//                                       every acquisition reports twice the bytes its
//                                       record holds (half its buffer's bytes are gone)
//   craft_recording IN OUT large-outputs N
//                                       N acquisitions after the last record, each of the
//                                       largest output the writer compresses, of zeros: a
//                                       small file whose outputs add up to N x 16 MiB
//   craft_recording IN OUT signals N    N status signals after the last record: tiny
//                                       records, as many as a file of that size holds
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace {

using kycap::recording::Recording;

int usage() {
    std::fprintf(stderr, "usage: craft_recording IN OUT cut K | gap K US | header TEXT | "
                         "long-acquisition | large-outputs N | signals N\n");
    return 2;
}

std::string controls(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'e' ? '\x1b' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
    Recording r;
    std::string error;
    if (!kycap::recording::decode(original.data(), original.size(), r, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string edit = argv[3];
    std::vector<std::uint8_t> out;
    if (edit == "cut" && argc == 5) {
        const std::size_t keep = std::stoul(argv[4]);
        if (keep >= r.records.size())
            return usage();
        out = kycap::recording::encodeStart(r.header);
        for (std::size_t i = 0; i < keep; ++i)
            kycap::recording::encodeRecord(r.records[i], out);
        std::vector<std::uint8_t> next;
        kycap::recording::encodeRecord(r.records[keep], next);
        out.insert(out.end(), next.begin(), next.begin() + next.size() / 2);
    } else if (edit == "gap" && argc == 6) {
        const std::size_t from = std::stoul(argv[4]);
        const std::uint64_t gap = std::stoull(argv[5]);
        if (from < 1 || from > r.records.size())
            return usage();
        for (std::size_t i = from - 1; i < r.records.size(); ++i)
            r.records[i].timeUs += gap;
        out = kycap::recording::encode(r);
    } else if (edit == "header" && argc == 5) {
        r.header.tool = r.header.system = controls(argv[4]);
        out = kycap::recording::encode(r);
    } else if (edit == "long-acquisition" && argc == 4) {
        for (kycap::recording::Record& record : r.records) {
            if (record.kind != kycap::recording::Record::Kind::Call ||
                record.function != kycap::recording::Function::FT_acquireImage ||
                record.status != 0)
                continue;
            for (kycap::recording::Output& o : record.outputs)
                if (o.argument == kycap::recording::kBufferArgument)
                    o.bytes.resize(o.bytes.size() / 2);
        }
        out = kycap::recording::encode(r);
    } else if ((edit == "large-outputs" || edit == "signals") && argc == 5) {
        // Written record by record: the crafter holds one such output at a time too.
        const std::size_t count = std::stoul(argv[4]);
        std::ofstream file(argv[2], std::ios::binary);
        auto put = [&](const std::vector<std::uint8_t>& bytes) {
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        put(kycap::recording::encodeStart(r.header));
        std::vector<std::uint8_t> block;
        for (const kycap::recording::Record& record : r.records) {
            block.clear();
            kycap::recording::encodeRecord(record, block);
            put(block);
        }
        const std::uint32_t size = kycap::recording::kMaxCompressedOutput;
        kycap::recording::Record large;
        if (edit == "signals") {
            large.kind = kycap::recording::Record::Kind::Signal;
            large.index = 3;
        }
        large.function = kycap::recording::Function::FT_acquireImage;
        large.timeUs = r.records.empty() ? 0 : r.records.back().timeUs;
        if (edit == "large-outputs") {
            large.arguments = {0x10, 1, size, 1, 1, 1};
            large.outputs.resize(3);
            large.outputs[0].argument = kycap::recording::kBufferArgument;
            large.outputs[0].bytes.assign(size, 0);
            large.outputs[1].argument = kycap::recording::kAcquiredLengthArgument;
            large.outputs[1].bytes = {0, 0, 0, 1}; // 16 MiB, little-endian
            large.outputs[2].argument = 5;
            large.outputs[2].bytes = {0, 0, 0, 0};
        }
        block.clear();
        kycap::recording::encodeRecord(large, block);
        for (std::size_t i = 0; i < count; ++i)
            put(block);
        put(kycap::recording::encodeEnd(static_cast<std::uint32_t>(r.records.size() + count)));
        return file ? 0 : 1;
    } else {
        return usage();
    }
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
