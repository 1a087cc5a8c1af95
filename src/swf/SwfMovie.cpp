#include "swf/SwfMovie.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "SwfReader.h"
#include "swf/SwfBits.h"

namespace velmora::swf {

namespace {

enum TagCode : int {
    kEnd = 0,
    kShowFrame = 1,
    kDefineShape = 2,
    kPlaceObject = 4,
    kRemoveObject = 5,
    kDefineBits = 6,
    kJpegTables = 8,
    kSetBackgroundColor = 9,
    kDefineBitsLossless = 20,
    kDefineBitsJpeg2 = 21,
    kDefineShape2 = 22,
    kPlaceObject2 = 26,
    kRemoveObject2 = 28,
    kDefineShape3 = 32,
    kDefineBitsJpeg3 = 35,
    kDefineBitsLossless2 = 36,
    kDefineSprite = 39,
    kFileAttributes = 69,
    kPlaceObject3 = 70,
    kDefineShape4 = 83,
    kDefineBitsJpeg4 = 90,
};

// Inflates zlib data into exactly `size` bytes; false when it holds fewer.
bool InflateExactly(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out) {
    out.assign(size, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    int status = Z_OK;
    while (z.avail_out > 0 && status == Z_OK) status = inflate(&z, Z_NO_FLUSH);
    inflateEnd(&z);
    return z.avail_out == 0;
}

bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxBitmapPixels;
}

// A JPEG image as premultiplied RGBA, with an alpha plane (zlib data of
// one byte a pixel) when given.
std::shared_ptr<Bitmap> DecodeJpeg(std::span<const uint8_t> jpeg, std::span<const uint8_t> alpha) {
    if (!::swf::LooksLikeJpeg(jpeg)) return nullptr;  // PNG or GIF data, or nothing
    const std::vector<uint8_t> clean = ::swf::CleanJpeg(jpeg);
    tjhandle handle = tjInitDecompress();
    if (!handle) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(handle, clean.data(), static_cast<unsigned long>(clean.size()), &width, &height,
                                  &subsampling, &colourspace) == 0 &&
              SizeAllowed(width, height);
    if (ok) {
        bitmap->width = width;
        bitmap->height = height;
        bitmap->rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        ok = tjDecompress2(handle, clean.data(), static_cast<unsigned long>(clean.size()), bitmap->rgba.data(), width, 0,
                           height, TJPF_RGBA, 0) == 0;
    }
    tjDestroy(handle);
    if (!ok) return nullptr;
    std::vector<uint8_t> plane;
    if (!alpha.empty() && InflateExactly(alpha, static_cast<size_t>(width) * static_cast<size_t>(height), plane)) {
        for (size_t i = 0; i < plane.size(); ++i) {
            uint8_t* p = &bitmap->rgba[i * 4];
            const uint32_t a = plane[i];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * a + 127) / 255);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    return bitmap;
}

// DefineBitsLossless (RGB colours) and DefineBitsLossless2 (RGBA,
// premultiplied): colour-mapped, 15-bit or 32-bit pixels, rows padded to
// four bytes.
std::shared_ptr<Bitmap> DecodeLossless(BitReader& in, bool withAlpha) {
    const uint8_t format = in.U8();
    const uint16_t width = in.U16(), height = in.U16();
    const size_t tableSize = format == 3 ? size_t{in.U8()} + 1 : 0;
    if (in.Overrun() || !SizeAllowed(width, height)) return nullptr;
    const size_t entry = withAlpha ? 4 : 3;
    const size_t pixelBytes = format == 3 ? 1 : format == 4 ? 2 : format == 5 ? 4 : 0;
    if (!pixelBytes) return nullptr;
    const size_t stride = (width * pixelBytes + 3) & ~size_t{3};
    std::vector<uint8_t> data;
    if (!InflateExactly(in.Rest(), tableSize * entry + stride * height, data)) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->rgba.resize(size_t{width} * height * 4);
    const uint8_t* pixels = data.data() + tableSize * entry;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + y * stride;
        for (size_t x = 0; x < width; ++x) {
            uint8_t* out = &bitmap->rgba[(y * width + x) * 4];
            if (format == 3) {
                const size_t index = row[x];
                if (index >= tableSize) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                const uint8_t* c = data.data() + index * entry;
                const uint8_t a = withAlpha ? c[3] : 255;
                // Colour-mapped RGBA entries are not premultiplied.
                for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((c[k] * a + 127) / 255);
                out[3] = a;
            } else if (format == 4) {
                const uint32_t v = uint32_t{row[x * 2]} << 8 | row[x * 2 + 1];
                out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
                out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
                out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
                out[3] = 255;
            } else {
                const uint8_t* p = row + x * 4;
                const uint8_t a = withAlpha ? p[0] : 255;
                out[0] = std::min(p[1], a);
                out[1] = std::min(p[2], a);
                out[2] = std::min(p[3], a);
                out[3] = a;
            }
        }
    }
    return bitmap;
}

FillStyle ReadFillStyle(BitReader& in, int shapeVersion) {
    FillStyle fill;
    const uint8_t type = in.U8();
    if (type == 0x00) {
        fill.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        fill.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        fill.matrix = in.ReadMatrix();
        const uint8_t head = in.U8();
        const int spread = head >> 6;
        fill.spread = spread == 1 ? Spread::Reflect : spread == 2 ? Spread::Repeat : Spread::Pad;
        const int count = head & 15;
        for (int i = 0; i < count; ++i) {
            GradientStop stop;
            stop.ratio = in.U8();
            stop.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
            fill.stops.push_back(stop);
        }
        if (type == 0x13) fill.focal = std::clamp(in.Fixed8(), -1.0, 1.0);
    } else if (type >= 0x40 && type <= 0x43) {
        fill.kind = FillKind::Bitmap;
        fill.bitmap = in.U16();
        fill.matrix = in.ReadMatrix();
        fill.repeat = type == 0x40 || type == 0x42;
        // Older movies (before version 8) smooth every bitmap.
        fill.smooth = type == 0x40 || type == 0x41;
    } else {
        fill.colour = {0, 0, 0, 0};  // an unknown kind draws nothing
    }
    return fill;
}

void ReadStyles(BitReader& in, int shapeVersion, ShapeLayer& layer) {
    const uint16_t fills = in.Count(shapeVersion >= 2);
    for (uint16_t i = 0; i < fills && !in.Overrun(); ++i) layer.fills.push_back(ReadFillStyle(in, shapeVersion));
    const uint16_t lines = in.Count(shapeVersion >= 2);
    for (uint16_t i = 0; i < lines && !in.Overrun(); ++i) {
        LineStyle line;
        line.width = in.U16();
        if (shapeVersion == 4) {
            const uint8_t first = in.U8();
            in.U8();
            const int join = (first >> 4) & 3;
            const bool hasFill = (first >> 3) & 1;
            if (join == 2) in.U16();  // the miter limit
            if (hasFill) {
                // A line filled with a gradient or bitmap is drawn in its
                // first colour.
                const FillStyle fill = ReadFillStyle(in, shapeVersion);
                line.colour = fill.kind == FillKind::Solid ? fill.colour
                              : fill.stops.empty()         ? Rgba{128, 128, 128, 255}
                                                           : fill.stops.front().colour;
            } else {
                line.colour = in.ReadRgba();
            }
        } else {
            line.colour = shapeVersion >= 3 ? in.ReadRgba() : in.ReadRgb();
        }
        layer.lines.push_back(line);
    }
}

// The styles and edge records of a shape (SHAPEWITHSTYLE).
void ReadShapeRecords(BitReader& in, int shapeVersion, Shape& shape) {
    shape.layers.emplace_back();
    ReadStyles(in, shapeVersion, shape.layers.back());
    in.Align();
    int fillBits = static_cast<int>(in.UB(4)), lineBits = static_cast<int>(in.UB(4));
    int32_t x = 0, y = 0;
    uint16_t fill0 = 0, fill1 = 0, line = 0;
    while (!in.Overrun()) {
        if (in.UB(1) == 0) {
            const bool newStyles = in.UB(1), lineStyle = in.UB(1), fillStyle1 = in.UB(1), fillStyle0 = in.UB(1),
                       moveTo = in.UB(1);
            if (!newStyles && !lineStyle && !fillStyle1 && !fillStyle0 && !moveTo) break;
            if (moveTo) {
                const int bits = static_cast<int>(in.UB(5));
                x = in.SB(bits);
                y = in.SB(bits);
            }
            if (newStyles) fill0 = fill1 = line = 0;
            if (fillStyle0) fill0 = static_cast<uint16_t>(in.UB(fillBits));
            if (fillStyle1) fill1 = static_cast<uint16_t>(in.UB(fillBits));
            if (lineStyle) line = static_cast<uint16_t>(in.UB(lineBits));
            if (newStyles) {
                shape.layers.emplace_back();
                ReadStyles(in, shapeVersion, shape.layers.back());
                in.Align();
                fillBits = static_cast<int>(in.UB(4));
                lineBits = static_cast<int>(in.UB(4));
            }
            continue;
        }
        Edge edge;
        edge.x0 = x;
        edge.y0 = y;
        const bool straight = in.UB(1);
        const int bits = static_cast<int>(in.UB(4)) + 2;
        if (straight) {
            if (in.UB(1)) {
                x += in.SB(bits);
                y += in.SB(bits);
            } else if (in.UB(1)) {
                y += in.SB(bits);
            } else {
                x += in.SB(bits);
            }
        } else {
            edge.curved = true;
            edge.cx = x + in.SB(bits);
            edge.cy = y + in.SB(bits);
            x = edge.cx + in.SB(bits);
            y = edge.cy + in.SB(bits);
        }
        edge.x1 = x;
        edge.y1 = y;
        edge.fill0 = fill0;
        edge.fill1 = fill1;
        edge.line = line;
        if (in.Overrun()) break;
        if (fill0 || fill1 || line) shape.layers.back().edges.push_back(edge);
    }
}

std::shared_ptr<Shape> ReadShape(BitReader& in, int shapeVersion) {
    auto shape = std::make_shared<Shape>();
    shape->bounds = in.ReadRect();
    if (shapeVersion == 4) {
        in.ReadRect();  // the edges' bounds
        shape->nonZero = (in.U8() & 4) != 0;
    }
    ReadShapeRecords(in, shapeVersion, *shape);
    return shape;
}

Placement ReadPlaceObject(BitReader& in, int code) {
    Placement place;
    if (code == kPlaceObject) {
        place.character = in.U16();
        place.depth = in.U16();
        place.hasMatrix = true;
        place.matrix = in.ReadMatrix();
        if (!in.AtEnd()) {
            place.hasColour = true;
            place.colour = in.ReadColourTransform(false);
        }
        return place;
    }
    const uint8_t flags = in.U8();
    const uint8_t flags2 = code == kPlaceObject3 ? in.U8() : 0;
    place.depth = in.U16();
    place.move = flags & 0x01;
    const bool hasCharacter = flags & 0x02, hasImage = flags2 & 0x10, hasClassName = flags2 & 0x08;
    if (hasClassName || (hasImage && !hasCharacter)) {
        while (!in.AtEnd() && in.U8() != 0) {
        }
    }
    if (hasCharacter) place.character = in.U16();
    if (flags & 0x04) {
        place.hasMatrix = true;
        place.matrix = in.ReadMatrix();
    }
    if (flags & 0x08) {
        place.hasColour = true;
        place.colour = in.ReadColourTransform(true);
    }
    if (flags & 0x10) {
        place.hasRatio = true;
        place.ratio = in.U16();
    }
    if (flags & 0x20) {
        while (!in.AtEnd() && in.U8() != 0) {
        }
    }
    if (flags & 0x40) {
        place.hasClipDepth = true;
        place.clipDepth = in.U16();
    }
    return place;
}

// Reads tags into the dictionary and a timeline (the main one, or a
// sprite's, whose tags hold no definitions).
void ReadTags(std::span<const uint8_t> data, Movie& movie, Timeline& timeline, bool isSprite) {
    BitReader in(data);
    std::vector<uint8_t> tables;
    std::vector<Placement> frame;
    while (!in.AtEnd()) {
        const uint16_t header = in.U16();
        const int code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) length = in.U32();
        if (in.Overrun() || code == kEnd) break;
        const auto rest = in.Rest();
        if (length > rest.size()) break;  // a tag cut short
        const auto body = rest.first(length);
        in.Skip(length);
        BitReader tag(body);
        switch (code) {
            case kShowFrame:
                timeline.frames.push_back(std::move(frame));
                frame.clear();
                break;
            case kPlaceObject:
            case kPlaceObject2:
            case kPlaceObject3: {
                Placement place = ReadPlaceObject(tag, code);
                if (!tag.Overrun() || code == kPlaceObject) frame.push_back(place);
                break;
            }
            case kRemoveObject:
            case kRemoveObject2: {
                Placement remove;
                remove.kind = Placement::Kind::Remove;
                if (code == kRemoveObject) tag.U16();
                remove.depth = tag.U16();
                if (!tag.Overrun()) frame.push_back(remove);
                break;
            }
            default:
                break;
        }
        if (isSprite) continue;
        switch (code) {
            case kSetBackgroundColor:
                movie.background = tag.ReadRgb();
                break;
            case kFileAttributes:
                movie.actionScript3 = (tag.U8() & 0x08) != 0;
                break;
            case kDefineShape:
            case kDefineShape2:
            case kDefineShape3:
            case kDefineShape4: {
                const uint16_t id = tag.U16();
                const int version = code == kDefineShape ? 1 : code == kDefineShape2 ? 2 : code == kDefineShape3 ? 3 : 4;
                Character character;
                character.shape = ReadShape(tag, version);
                movie.dictionary[id] = std::move(character);
                break;
            }
            case kJpegTables:
                tables.assign(body.begin(), body.end());
                break;
            case kDefineBits:
            case kDefineBitsJpeg2:
            case kDefineBitsJpeg3:
            case kDefineBitsJpeg4: {
                const uint16_t id = tag.U16();
                std::span<const uint8_t> jpeg = tag.Rest(), alpha;
                if (code == kDefineBitsJpeg3 || code == kDefineBitsJpeg4) {
                    const uint32_t offset = tag.U32();
                    if (code == kDefineBitsJpeg4) tag.U16();  // deblocking
                    const auto image = tag.Rest();
                    jpeg = image.first(std::min<size_t>(offset, image.size()));
                    alpha = image.subspan(jpeg.size());
                }
                std::vector<uint8_t> merged;
                if (code == kDefineBits && !tables.empty()) {
                    merged = ::swf::MergeJpegTables(tables, jpeg);
                    jpeg = merged;
                }
                Character character;
                character.kind = Character::Kind::Bitmap;
                character.bitmap = DecodeJpeg(jpeg, alpha);
                if (character.bitmap) movie.dictionary[id] = std::move(character);
                break;
            }
            case kDefineBitsLossless:
            case kDefineBitsLossless2: {
                const uint16_t id = tag.U16();
                Character character;
                character.kind = Character::Kind::Bitmap;
                character.bitmap = DecodeLossless(tag, code == kDefineBitsLossless2);
                if (character.bitmap) movie.dictionary[id] = std::move(character);
                break;
            }
            case kDefineSprite: {
                const uint16_t id = tag.U16();
                tag.U16();  // its frame count; the frames are counted as read
                auto sprite = std::make_shared<Timeline>();
                ReadTags(tag.Rest(), movie, *sprite, true);
                Character character;
                character.kind = Character::Kind::Sprite;
                character.sprite = std::move(sprite);
                movie.dictionary[id] = std::move(character);
                break;
            }
            default:
                break;
        }
    }
    // Placements after the last shown frame still show, as a player shows
    // them when the timeline stops there.
    if (!frame.empty()) timeline.frames.push_back(std::move(frame));
}

}  // namespace

void ReadDisplayTags(std::span<const uint8_t> body, Movie& movie) {
    BitReader in(body);
    movie.stage = in.ReadRect();
    in.Align();
    const double rate = in.U16() / 256.0;
    in.U16();  // the frame count; the frames are counted as read
    if (rate > 0) movie.frameRate = rate;
    if (in.Overrun()) return;
    ReadTags(body.subspan(in.Position()), movie, movie.main, false);
}

bool ReadMovieFile(const std::string& path, Movie& movie, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the file cannot be read";
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> body;
    if (!::swf::DecompressMovie(bytes, body, movie.version, error)) return false;
    ReadDisplayTags(body, movie);
    return true;
}

}  // namespace velmora::swf
