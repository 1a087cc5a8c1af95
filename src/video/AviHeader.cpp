#include "video/AviHeader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "imaging/ByteOrder.h"

namespace velmora {

namespace {

// The header list is read whole up to this size; real ones are a few KiB.
constexpr uint32_t kMaxHeaderList = 1 << 20;

bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

// Walks the chunks of [p, end), calling visit(id, data, size) for each.
template <typename Visit>
void ForEachChunk(const uint8_t* p, const uint8_t* end, Visit visit) {
    while (end - p >= 8) {
        const uint32_t size = ReadLe32(p + 4);
        const uint8_t* data = p + 8;
        const size_t available = static_cast<size_t>(end - data);
        visit(p, data, std::min<size_t>(size, available));
        if (size >= available) return;
        p = data + size + (size & 1);  // chunks are padded to even sizes
    }
}

AviStreamHeaderFields ParseStreamHeader(const uint8_t* data, size_t size) {
    // fccType 0, fccHandler 4, dwFlags 8, wPriority 12, wLanguage 14,
    // dwInitialFrames 16, dwScale 20, dwRate 24, dwStart 28, dwLength 32,
    // dwSuggestedBufferSize 36, dwQuality 40, dwSampleSize 44, rcFrame 48
    // (left, top, right, bottom as 16-bit values).
    AviStreamHeaderFields s;
    uint8_t h[56] = {};
    std::memcpy(h, data, std::min<size_t>(size, sizeof h));
    s.type.assign(reinterpret_cast<const char*>(h), 4);
    s.start = ReadLe32(h + 28);
    s.length = ReadLe32(h + 32);
    s.left = static_cast<int16_t>(ReadLe16(h + 48));
    s.top = static_cast<int16_t>(ReadLe16(h + 50));
    s.right = static_cast<int16_t>(ReadLe16(h + 52));
    s.bottom = static_cast<int16_t>(ReadLe16(h + 54));
    return s;
}

}  // namespace

std::optional<int64_t> CountFrameChunks(const std::string& path, int stream) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (!in || ec || stream < 0 || stream > 99) return std::nullopt;
    const char tens = static_cast<char>('0' + stream / 10), ones = static_cast<char>('0' + stream % 10);
    int64_t count = 0;
    bool isAvi = false;
    // Lists still to walk, as [begin, end) of their chunks; only the count
    // matters, so the order of the walk does not.
    std::vector<std::pair<uint64_t, uint64_t>> regions = {{0, fileSize}};
    while (!regions.empty()) {
        auto [pos, end] = regions.back();
        regions.pop_back();
        while (pos + 8 <= end) {
            uint8_t head[12] = {};
            in.clear();
            in.seekg(static_cast<std::streamoff>(pos));
            if (!in.read(reinterpret_cast<char*>(head), 8)) break;
            const uint64_t size = ReadLe32(head + 4);
            const uint64_t next = pos + 8 + size + (size & 1);
            if (Is(head, "RIFF") || Is(head, "LIST")) {
                if (!in.read(reinterpret_cast<char*>(head + 8), 4)) break;
                const bool riff = Is(head, "RIFF") && (Is(head + 8, "AVI ") || Is(head + 8, "AVIX"));
                if (riff && pos == 0) isAvi = true;
                // A container cut off by the end of the file is walked as far as it goes.
                if (riff || (Is(head, "LIST") && (Is(head + 8, "movi") || Is(head + 8, "rec ")))) {
                    regions.emplace_back(pos + 12, std::min(pos + 8 + size, end));
                }
            } else if (pos + 8 + size <= end && head[0] == tens && head[1] == ones &&
                       ((head[2] == 'd' && head[3] == 'b') || (head[2] == 'd' && head[3] == 'c'))) {
                ++count;
            }
            pos = next;
        }
    }
    if (!isAvi) return std::nullopt;
    return count;
}

std::optional<AviHeaderFields> ReadAviHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t riff[12] = {};
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || !Is(riff, "RIFF") || !Is(riff + 8, "AVI ")) {
        return std::nullopt;
    }
    AviHeaderFields fields;
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    fields.truncated = ec || 8 + uint64_t{ReadLe32(riff + 4)} > fileSize;

    uint8_t list[12] = {};
    if (!in.read(reinterpret_cast<char*>(list), sizeof list) || !Is(list, "LIST") || !Is(list + 8, "hdrl")) {
        return fields;
    }
    std::vector<uint8_t> hdrl(std::min(ReadLe32(list + 4), kMaxHeaderList));
    in.read(reinterpret_cast<char*>(hdrl.data()), static_cast<std::streamsize>(hdrl.size()));
    hdrl.resize(static_cast<size_t>(in.gcount()));
    ForEachChunk(hdrl.data(), hdrl.data() + hdrl.size(), [&](const uint8_t* id, const uint8_t* data, size_t size) {
        if (!Is(id, "LIST") || size < 4 || !Is(data, "strl")) return;
        ForEachChunk(data + 4, data + size, [&](const uint8_t* inner, const uint8_t* d, size_t n) {
            if (Is(inner, "strh")) fields.streams.push_back(ParseStreamHeader(d, n));
        });
    });
    return fields;
}

}  // namespace velmora
