#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stage/base/Ref.h"

namespace stage {

/// A decoded picture: RGBA pixels on the CPU (byte order R, G, B, A, top row first, no row padding).
/// Decoding reads the PNG or JPEG header first and refuses pictures larger than a limit before a
/// single pixel is decoded, so a hostile or broken file cannot make the game allocate gigabytes.
class Image : public Ref {
public:
    /// Longest side accepted unless the caller passes another limit (the largest texture we draw).
    static constexpr int kDefaultMaxDimension = 4096;

    /// The container formats Image decodes.
    enum class Format { Png, Jpeg };

    /// What a file's header says, read without decoding.
    struct Header {
        Format format;
        int width;
        int height;
    };

    /// Reads the format and dimensions from the first bytes of a PNG or JPEG; nullopt when the
    /// bytes are neither or the header is cut short.
    static std::optional<Header> probe(const std::uint8_t* data, std::size_t size);

    /// Decodes a PNG or JPEG held in memory; null (with one log line) when the data is not a
    /// picture, is damaged, or either side exceeds `maxDimension`. `name` only labels log lines.
    static RefPtr<Image> createFromData(const std::uint8_t* data, std::size_t size,
                                        int maxDimension = kDefaultMaxDimension,
                                        const std::string& name = {});
    /// Reads and decodes a file (absolute path or resource name); null (with one log line) on any failure.
    static RefPtr<Image> createFromFile(const std::string& path, int maxDimension = kDefaultMaxDimension);
    /// Takes `width` × `height` RGBA pixels; null when the sizes do not match.
    static RefPtr<Image> createWithPixels(int width, int height, std::vector<std::uint8_t> rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    /// RGBA bytes, 4 a pixel, top row first.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    /// Hands the pixels over (to a texture, which then needs no copy), leaving a 0 × 0 picture.
    std::vector<std::uint8_t> takePixels();
    /// The 4 bytes of pixel (x, y), y counted from the top row.
    const std::uint8_t* pixelAt(int x, int y) const {
        return pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    }

    /// The format saveToFile writes for the extension of `path` (any case), nothing when it names none.
    static std::optional<Format> formatForPath(const std::string& path);
    /// Encodes in the format the extension names (".png" keeps alpha; ".jpg"/".jpeg" drops it) and
    /// replaces `path` atomically, so a failed save leaves any old file as it was. False (with one
    /// log line) on an unknown extension or a failed write.
    bool saveToFile(const std::string& path) const;
    /// The encoded bytes of the picture in `format`; empty on failure.
    std::vector<std::uint8_t> encode(Format format) const;

private:
    Image() = default;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

} // namespace stage
