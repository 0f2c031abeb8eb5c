/*
 * Turns PNG and JPEG bytes into tightly packed RGBA pixels and back again. Loading runs in a fixed
 * order: the dimensions are read from the raw header, checked against the caller's limit, and only
 * then is the picture decoded and converted, so an oversized picture is refused before memory is
 * spent on it. Loading from a file reads the bytes and takes the same path. Saving picks the
 * format from the file extension, encodes into a vector through a small SDL stream and hands the
 * result to the atomic file writer. Failures come back as null or empty results, or as false.
 */
#include "stage/io/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "stage/base/Log.h"
#include "stage/io/FileUtils.h"

namespace stage {

namespace {

// Each byte is widened before its shift, because a first byte of 0x80 or more shifted by 24 would
// overflow a signed int. The bytes 00 00 02 80 give 640.
std::uint32_t readBig32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
int readBig16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}

// A side above INT_MAX still has to be refused as too large, not wrap to a small or negative size.
int clampSide(std::uint32_t v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The offsets follow from the layout: 8 signature bytes, 4 of chunk length and 4 of chunk type put
// the width at 16 and the height at 20, so 24 bytes are enough. The chunk length itself is not
// checked.
std::optional<Image::Header> probePng(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature, then the IHDR chunk must come first: length, type, width, height.
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return Image::Header{Image::Format::Png, clampSide(readBig32(data + 16)),
                         clampSide(readBig32(data + 20))};
}

bool isStartOfFrame(std::uint8_t marker) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from just after the two-byte start marker until a frame header gives the
// size. Every read is preceded by a bounds check, so a truncated file ends in nullopt.
std::optional<Image::Header> probeJpeg(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t p = 2;
    while (p < size) {
        if (data[p] != 0xFF) {
            return std::nullopt;
        }
        while (p < size && data[p] == 0xFF) {
            ++p; // fill bytes
        }
        if (p >= size) {
            return std::nullopt;
        }
        const std::uint8_t marker = data[p++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // markers without a length
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt; // image data or end before any frame header
        }
        if (p + 2 > size) {
            return std::nullopt;
        }
        const int length = readBig16(data + p);
        if (length < 2) {
            return std::nullopt;
        }
        if (isStartOfFrame(marker)) {
            if (length < 7 || p + 7 > size) {
                return std::nullopt;
            }
            // length(2) precision(1) height(2) width(2)
            return Image::Header{Image::Format::Jpeg, readBig16(data + p + 5), readBig16(data + p + 3)};
        }
        // The length counts its own two bytes but not the marker, and p stands on the length
        // field. With p at 4 and a length of 16, the next marker is expected at 20. A length below
        // 2 was refused above, so the walk always advances.
        p += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// SDL has no growable memory stream; this one appends every write to a vector.
Sint64 vectorSize(SDL_RWops* rw) {
    return static_cast<Sint64>(static_cast<std::vector<std::uint8_t>*>(rw->hidden.unknown.data1)->size());
}
// Writes only append, so the position is always the end: asking for the current offset yields the
// byte count, while a request to move elsewhere has no effect.
Sint64 vectorSeek(SDL_RWops* rw, Sint64, int) {
    return vectorSize(rw);
}
// SDL expects the number of objects written, not bytes, hence num rather than size * num.
size_t vectorWrite(SDL_RWops* rw, const void* src, size_t size, size_t num) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(rw->hidden.unknown.data1);
    const auto* bytes = static_cast<const std::uint8_t*>(src);
    out->insert(out->end(), bytes, bytes + size * num);
    return num;
}
size_t vectorRead(SDL_RWops*, void*, size_t, size_t) {
    return 0;
}
// Frees only the stream structure; the vector behind data1 belongs to encode().
int vectorClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

// A dot before the last slash belongs to a directory, so "a.b/c" has no extension, while
// "dir/Photo.JPG" gives "jpg".
std::string lowerExtension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

} // namespace

std::optional<Image::Header> Image::probe(const std::uint8_t* data, std::size_t size) {
    if (!data) {
        return std::nullopt;
    }
    if (auto png = probePng(data, size)) {
        return png;
    }
    return probeJpeg(data, size);
}

RefPtr<Image> Image::createFromData(const std::uint8_t* data, std::size_t size, int maxDimension,
                                    const std::string& name) {
    const char* label = name.empty() ? "(memory)" : name.c_str();
    const std::optional<Header> header = probe(data, size);
    if (!header) {
        Log::write("image: %s is not a PNG or JPEG picture", label);
        return nullptr;
    }
    if (header->width <= 0 || header->height <= 0 || header->width > maxDimension ||
        header->height > maxDimension) {
        Log::write("image: %s is %dx%d, outside 1..%d a side; not decoded", label, header->width,
                   header->height, maxDimension);
        return nullptr;
    }
    // SDL takes the memory size as an int, so a larger value would not survive the cast below.
    if (size > static_cast<std::size_t>(INT_MAX)) {
        Log::write("image: %s is too large a file", label);
        return nullptr;
    }
    // SDL_image picks its loader by the same signatures the probe read, so the header checked
    // above is the one of the picture decoded; the type only matters for signature-less formats.
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    // The argument 1 makes SDL_image close the stream on success and failure alike, so no path
    // below frees it.
    SDL_Surface* decoded = IMG_LoadTyped_RW(rw, 1, header->format == Format::Png ? "PNG" : "JPG");
    if (!decoded) {
        Log::write("image: cannot decode %s: %s", label, IMG_GetError());
        return nullptr;
    }
    // The limit was checked against the header's size, so a picture that decodes to another size
    // must not slip past it.
    if (decoded->w != header->width || decoded->h != header->height) {
        Log::write("image: %s decoded to %dx%d, header said %dx%d", label, decoded->w, decoded->h, header->width,
                   header->height);
        SDL_FreeSurface(decoded);
        return nullptr;
    }
    RefPtr<Image> image(new Image);
    image->width_ = decoded->w;
    image->height_ = decoded->h;
    const int row = decoded->w * 4;
    // Multiplied as size_t: 30000 by 30000 pixels need 3,600,000,000 bytes, more than a 32-bit int
    // holds.
    image->pixels_.resize(static_cast<std::size_t>(row) * static_cast<std::size_t>(decoded->h));
    // Straight into the picture's own buffer: a converted surface in between would hold a third copy
    // of a large picture for a moment. Paletted pictures and those with a transparent colour key go
    // through SDL's surface conversion, which knows about both.
    bool converted = !SDL_ISPIXELFORMAT_INDEXED(decoded->format->format) && !SDL_HasColorKey(decoded) &&
                     SDL_ConvertPixels(decoded->w, decoded->h, decoded->format->format, decoded->pixels, decoded->pitch,
                                       SDL_PIXELFORMAT_RGBA32, image->pixels_.data(), row) == 0;
    // Also reached when the direct conversion was tried and failed.
    if (!converted) {
        if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0)) {
            // Copied row by row because the surface's pitch may include padding, while the
            // picture's rows have none.
            for (int y = 0; y < rgba->h; ++y) {
                std::memcpy(image->pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(y),
                            static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                            static_cast<std::size_t>(row));
            }
            SDL_FreeSurface(rgba);
            converted = true;
        }
    }
    SDL_FreeSurface(decoded);
    if (!converted) {
        Log::write("image: cannot convert %s: %s", label, SDL_GetError());
        return nullptr;
    }
    return image;
}

RefPtr<Image> Image::createFromFile(const std::string& path, int maxDimension) {
    const auto bytes = FileUtils::getInstance().getDataFromFile(path);
    if (!bytes) {
        Log::write("image: cannot read %s", path.c_str());
        return nullptr;
    }
    return createFromData(bytes->data(), bytes->size(), maxDimension, path);
}

// Hands the buffer over without copying and zeroes the size so that it still matches the now empty
// pixels. A second call returns an empty vector.
std::vector<std::uint8_t> Image::takePixels() {
    width_ = height_ = 0;
    return std::exchange(pixels_, {});
}

// The buffer must hold exactly four bytes per pixel, so 2 by 2 needs 16; anything else gives null
// without a log line.
RefPtr<Image> Image::createWithPixels(int width, int height, std::vector<std::uint8_t> rgba) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return nullptr;
    }
    RefPtr<Image> image(new Image);
    image->width_ = width;
    image->height_ = height;
    image->pixels_ = std::move(rgba);
    return image;
}

// An empty result means failure. The surface borrows pixels_ and the stream points at the local
// vector, so both must be finished with before returning.
std::vector<std::uint8_t> Image::encode(Format format) const {
    std::vector<std::uint8_t> out;
    // SDL only reads the pixels while encoding; the cast never leads to a write.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(pixels_.data()), width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_RWops* rw = surface ? SDL_AllocRW() : nullptr;
    if (!rw) {
        SDL_FreeSurface(surface);
        return {};
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = vectorSize;
    rw->seek = vectorSeek;
    rw->read = vectorRead;
    rw->write = vectorWrite;
    rw->close = vectorClose;
    rw->hidden.unknown.data1 = &out;
    // The 1 closes the stream through vectorClose, whatever the outcome; 90 is the JPEG quality.
    const int rc =
        format == Format::Png ? IMG_SavePNG_RW(surface, rw, 1) : IMG_SaveJPG_RW(surface, rw, 1, 90);
    SDL_FreeSurface(surface);
    // Bytes written before the failure are dropped, so callers never see a partial picture.
    if (rc != 0) {
        return {};
    }
    return out;
}

std::optional<Image::Format> Image::formatForPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "png") {
        return Format::Png;
    }
    if (ext == "jpg" || ext == "jpeg") {
        return Format::Jpeg;
    }
    return std::nullopt;
}

// Encoding finishes in memory before the file is touched, so an unknown extension or a failed
// encode leaves an existing file as it was.
bool Image::saveToFile(const std::string& path) const {
    const auto format = formatForPath(path);
    if (!format) {
        Log::write("image: cannot save %s: unknown picture format '%s'", path.c_str(), lowerExtension(path).c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes = encode(*format);
    if (bytes.empty()) {
        Log::write("image: cannot encode %s: %s", path.c_str(), IMG_GetError());
        return false;
    }
    if (!FileUtils::writeFileAtomically(path, bytes.data(), bytes.size())) {
        Log::write("image: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace stage
