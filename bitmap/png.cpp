// PNG through stb, whose implementations are compiled here and only here. The
// readers look at the header chunk themselves, to refuse a file with a reason
// of their own and before stb allocates anything, and then hand stb the file
// from its start: the header bytes already read, then the rest of the file.
#include "bitmap/png.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "bitmap/bitmap.h"
#include "bitmap/byte_source.h"
#include "bitmap/file_output.h"

// Only PNG, read from callbacks and written to memory: none of stb's file
// handling. Its code is not held to this project's warnings.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#elif defined(_MSC_VER)
#pragma warning(push, 0)
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#elif defined(_MSC_VER)
#pragma warning(pop)
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// The signature and the header chunk (IHDR) that every PNG starts with.
constexpr std::array<std::uint8_t, 8> Signature{137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t HeaderEnd = 33;
constexpr std::size_t BitDepthAt = 24;
constexpr std::size_t ColourTypeAt = 25;
constexpr std::size_t HeaderCrcAt = 29;

enum ColourType : int { Grey = 0, Colour = 2, Palette = 3, GreyAlpha = 4, ColourAlpha = 6 };

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    int colourType = 0;
};

std::uint32_t bigEndian32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

void refuse(FileReport& report, const std::string& path, const std::string& reason) {
    report.failure = Failure{"Couldn't read " + path + ": " + reason + "!", ""};
}

// The bit depths PNG allows for each colour type.
bool depthAllowed(int colourType, int bits) {
    switch (colourType) {
        case Grey:
            return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
        case Palette:
            return bits == 1 || bits == 2 || bits == 4 || bits == 8;
        case Colour:
        case GreyAlpha:
        case ColourAlpha:
            return bits == 8 || bits == 16;
    }
    return false;
}

// The header of a file that starts as a PNG must, or the reason it does not.
std::optional<PngHeader> parseHeader(const Bytes& head, std::string& reason) {
    if (head.size() < Signature.size() ||
        !std::equal(Signature.begin(), Signature.end(), head.begin())) {
        reason = "it is not a PNG file";
        return std::nullopt;
    }
    if (head.size() < HeaderEnd) {
        reason = "the file is too short to hold its header";
        return std::nullopt;
    }
    if (bigEndian32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        reason = "it is damaged: it does not start with its header chunk";
        return std::nullopt;
    }
    PngHeader h{bigEndian32(head.data() + 16), bigEndian32(head.data() + 20), head[BitDepthAt],
                head[ColourTypeAt]};
    if (!depthAllowed(h.colourType, h.bits)) {
        reason = "it is damaged: its header gives colour type " + std::to_string(h.colourType) +
                 " with " + std::to_string(h.bits) + " bits";
        return std::nullopt;
    }
    return h;
}

std::string sizeText(const PngHeader& h) {
    return std::to_string(h.width) + " x " + std::to_string(h.height);
}

// Most bytes a file of this picture is taken to need: twice its unpacked rows,
// and room for whatever else it holds. stb keeps all of the compressed data
// in memory, so a longer file is refused before it is read.
std::uint64_t largestFile(const PngHeader& h, int samplesPerPixel) {
    const std::uint64_t rowBits = std::uint64_t{h.width} * samplesPerPixel * h.bits;
    const std::uint64_t rows = h.height * ((rowBits + 7) / 8 + 1);
    return 2 * rows + (std::uint64_t{1} << 24);
}

int samplesPerPixel(int colourType) {
    switch (colourType) {
        case Colour:
            return 3;
        case GreyAlpha:
            return 2;
        case ColourAlpha:
            return 4;
    }
    return 1;
}

// The file for stb: the header bytes read already, then the rest of the
// source. A failed read ends the data for stb and keeps the system's reason.
struct Stream {
    ByteSource& source;
    const Bytes& head;
    std::size_t headAt = 0;
    std::uint64_t position;  // in the source, which has given the header already
    bool ended = false;
    int error = 0;

    Stream(ByteSource& from, const Bytes& header)
        : source(from), head(header), position(header.size()) {}

    std::uint64_t fromSource(std::uint8_t* dst, std::uint64_t n) {
        if (ended || n == 0) return 0;
        const std::uint64_t got = source.read(dst, n, error);
        position += got;
        if (got < n || error != 0 || (source.size && position >= *source.size)) ended = true;
        return got;
    }

    static int read(void* user, char* data, int size) {
        Stream& s = *static_cast<Stream*>(user);
        auto* dst = reinterpret_cast<std::uint8_t*>(data);
        const std::size_t n = static_cast<std::size_t>(std::max(size, 0));
        const std::size_t fromHead = std::min(n, s.head.size() - s.headAt);
        std::copy_n(s.head.begin() + static_cast<std::ptrdiff_t>(s.headAt), fromHead, dst);
        s.headAt += fromHead;
        return static_cast<int>(fromHead + s.fromSource(dst + fromHead, n - fromHead));
    }
    static void skip(void* user, int n) {
        Stream& s = *static_cast<Stream*>(user);
        const std::size_t want = static_cast<std::size_t>(std::max(n, 0));
        const std::size_t fromHead = std::min(want, s.head.size() - s.headAt);
        s.headAt += fromHead;
        s.fromSource(nullptr, want - fromHead);
    }
    static int eof(void* user) {
        const Stream& s = *static_cast<Stream*>(user);
        return s.headAt == s.head.size() && s.ended;
    }
};

constexpr stbi_io_callbacks Callbacks{&Stream::read, &Stream::skip, &Stream::eof};

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// stb's reason for a file it could not decode, in words.
std::string decodeFailure(const Stream& stream) {
    if (stream.error != 0) return std::strerror(stream.error);
    const char* why = stbi_failure_reason();
    if (why && std::strcmp(why, "outofmem") == 0) return "there is not enough memory to decode it";
    // stb names an unknown chunk by its type's four bytes, which come from
    // the file and may be anything: a line break among them would split the
    // line, so every byte that is not printable ASCII shows as "?".
    std::string reason = why ? why : "no reason given";
    for (char& c : reason)
        if (c < ' ' || c > '~') c = '?';
    return "it is damaged or cut short (" + reason + ")";
}

// An open file's header, read and parsed.
struct Opened {
    InputFile file;
    ByteSource source;
    Bytes head;
    PngHeader header;
    explicit Opened(const std::string& path) : file(path) {}
};

// Reads the header of the open file; false after the failure.
bool readHeader(Opened& in, const std::string& path, FileReport& report) {
    in.source = in.file.source();
    in.head.resize(HeaderEnd);
    int error = 0;
    in.head.resize(static_cast<std::size_t>(in.source.read(in.head.data(), HeaderEnd, error)));
    if (error != 0) {
        refuse(report, path, std::strerror(error));
        return false;
    }
    std::string reason;
    const std::optional<PngHeader> header = parseHeader(in.head, reason);
    if (!header) {
        refuse(report, path, reason);
        return false;
    }
    in.header = *header;
    return true;
}

// Whether every chunk up to the end lies within the file, read apart ahead of
// stb, which takes memory for a chunk by the length the chunk claims. Only the
// chunks' own headers are read; false after the failure.
bool chunksWithinFile(const std::string& path, std::uint64_t size, FileReport& report) {
    InputFile file(path);
    ByteSource source = file.source();
    int error = 0;
    std::uint64_t at = source.read(nullptr, Signature.size(), error);
    std::array<std::uint8_t, 8> chunk{};  // its length and type
    while (error == 0 && at + 8 <= size && source.read(chunk.data(), 8, error) == 8) {
        const std::uint64_t length = bigEndian32(chunk.data());
        if (at + 12 + length > size) {
            refuse(report, path,
                   "it is cut short or damaged: a chunk runs past the end of the file");
            return false;
        }
        if (std::memcmp(chunk.data() + 4, "IEND", 4) == 0) break;
        source.read(nullptr, length + 4, error);
        at += 12 + length;
    }
    if (error != 0) {
        refuse(report, path, std::strerror(error));
        return false;
    }
    return true;
}

// Whether the file's length fits its picture: a file too long for its size is
// refused before it is read, and so is one whose chunks claim more than the
// file holds. Of a file of unknown size (a pipe) this is left to stb.
bool sizeOfFileFits(const Opened& in, const std::string& path, FileReport& report) {
    if (!in.source.size) return true;
    const std::uint64_t most = largestFile(in.header, samplesPerPixel(in.header.colourType));
    if (*in.source.size > most) {
        refuse(report, path,
               "the file is " + std::to_string(*in.source.size) +
                   " bytes, more than a picture of " + sizeText(in.header) + " can need");
        return false;
    }
    return chunksWithinFile(path, *in.source.size, report);
}

// Decodes the whole file to channels samples a pixel of the header's depth
// (8 or 16 bits, as Sample), width * height * channels of them; nothing after
// the failure.
template <class Sample>
std::unique_ptr<Sample, StbFree> decode(Opened& in, const std::string& path, int channels,
                                        FileReport& report) {
    Stream stream{in.source, in.head};
    int w = 0, h = 0, inFile = 0;
    std::unique_ptr<Sample, StbFree> data;
    if constexpr (sizeof(Sample) == 2)
        data.reset(stbi_load_16_from_callbacks(&Callbacks, &stream, &w, &h, &inFile, channels));
    else
        data.reset(stbi_load_from_callbacks(&Callbacks, &stream, &w, &h, &inFile, channels));
    if (!data || stream.error != 0) {
        refuse(report, path, decodeFailure(stream));
        return nullptr;
    }
    if (static_cast<std::uint32_t>(w) != in.header.width ||
        static_cast<std::uint32_t>(h) != in.header.height) {
        refuse(report, path, "it is damaged: it decodes to another size than its header gives");
        return nullptr;
    }
    return data;
}

constexpr const char* GreyRule = "a height map is grey, 8 or 16 bits";

}  // namespace

std::optional<GreyImage> loadGreyPng(const std::string& path, FileReport& report) {
    Opened in(path);
    if (in.file.handle < 0) {
        report.failure = Failure{"Couldn't open " + path + "!", ""};
        return std::nullopt;
    }
    if (!readHeader(in, path, report)) return std::nullopt;
    const PngHeader& h = in.header;
    if (h.colourType == Colour || h.colourType == ColourAlpha) {
        refuse(report, path, std::string("it is a colour picture; ") + GreyRule);
        return std::nullopt;
    }
    if (h.colourType == Palette) {
        refuse(report, path, std::string("it is a palette picture; ") + GreyRule);
        return std::nullopt;
    }
    if (h.bits != 8 && h.bits != 16) {
        refuse(report, path, "it has " + std::to_string(h.bits) + " bits a sample; " + GreyRule);
        return std::nullopt;
    }
    const auto sideFits = [](std::uint32_t side) {
        return side >= std::uint32_t{MinGreySide} && side <= std::uint32_t{MaxGreySide};
    };
    if (!sideFits(h.width) || !sideFits(h.height)) {
        refuse(report, path,
               "it is " + sizeText(h) + " samples; each side must be " +
                   std::to_string(MinGreySide) + " to " + std::to_string(MaxGreySide));
        return std::nullopt;
    }
    if (!sizeOfFileFits(in, path, report)) return std::nullopt;

    // One channel is asked for only now that the file is known to be grey:
    // stb would turn a colour picture into grey as well.
    GreyImage image;
    image.width = static_cast<int>(h.width);
    image.height = static_cast<int>(h.height);
    image.bits = h.bits;
    const std::size_t count = std::size_t{h.width} * h.height;
    if (h.bits == 16) {
        const auto samples = decode<std::uint16_t>(in, path, 1, report);
        if (!samples) return std::nullopt;
        image.samples.assign(samples.get(), samples.get() + count);
    } else {
        const auto samples = decode<std::uint8_t>(in, path, 1, report);
        if (!samples) return std::nullopt;
        image.samples.assign(samples.get(), samples.get() + count);
    }
    return image;
}

std::optional<std::vector<std::uint8_t>> loadPngRgb(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height, FileReport& report) {
    width = 0;
    height = 0;
    Opened in(path);
    if (in.file.handle < 0) {
        report.failure = Failure{"Couldn't open file " + path + "!", ""};
        return std::nullopt;
    }
    if (!readHeader(in, path, report)) return std::nullopt;
    const PngHeader& h = in.header;
    width = h.width;
    height = h.height;
    if (h.bits == 16) {
        refuse(report, path, "it has 16 bits a sample; save it with 8 bits");
        return std::nullopt;
    }
    // The limits of the bitmap reader, in 64 bits so that no product wraps.
    if (h.width == 0 || h.height == 0) {
        refuse(report, path, "a size of " + sizeText(h) + " has no pixels");
        return std::nullopt;
    }
    if (h.width > MaxBitmapSide || h.height > MaxBitmapSide ||
        3 * std::uint64_t{h.width} * h.height > MaxBitmapImageBytes) {
        refuse(report, path, "a size of " + sizeText(h) + " is too large");
        return std::nullopt;
    }
    if (!sizeOfFileFits(in, path, report)) return std::nullopt;
    const auto rgb = decode<std::uint8_t>(in, path, 3, report);
    if (!rgb) return std::nullopt;
    return Bytes(rgb.get(), rgb.get() + 3 * std::size_t{h.width} * h.height);
}

namespace {

// zlib's CRC-32, bit by bit: it only covers the header chunk.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// stb's quickest compression (levels below 5 count as 5); deflate of 8 and
// more searches longer for little gain on a rendered picture. Set once, so
// that no two threads ever write it.
void useQuickCompression() {
    static const bool set = (stbi_write_png_compression_level = 5, true);
    (void)set;
}

void appendTo(void* context, void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Bytes& png = *static_cast<Bytes*>(context);
    png.insert(png.end(), bytes, bytes + size);
}

// A PNG of 8-bit samples, components of them a pixel (1 grey, 2 grey and
// alpha, 3 colour), rows stride bytes apart from first (the top row); a
// negative stride walks a buffer from its last row up. Nothing when stb
// cannot have the memory.
std::optional<Bytes> encode(const std::uint8_t* first, int stride, int width, int height,
                            int components) {
    useQuickCompression();
    Bytes png;
    if (!stbi_write_png_to_func(&appendTo, &png, width, height, components, first, stride))
        return std::nullopt;
    return png;
}

// Checks a writer's arguments: a size stb can write (its counts are ints,
// one filter byte a row included) and enough samples, which the caller owes.
bool sizeWritable(const std::string& path, std::size_t have, int width, int height,
                  int bytesPerPixel, FileReport& report) {
    const std::size_t need = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    if (width > 0 && height > 0 && have < need * bytesPerPixel)
        throw std::out_of_range("PNG writer: fewer samples than width x height");
    const std::uint64_t rows = std::uint64_t(std::max(height, 0)) *
                               (std::uint64_t(std::max(width, 0)) * bytesPerPixel + 1);
    if (width < 1 || height < 1 || rows > INT_MAX) {
        report.failure = Failure{"Couldn't create " + path + "!",
                                 "Couldn't create " + path + ": a PNG of " + std::to_string(width) +
                                     " x " + std::to_string(height) + " pixels is not written"};
        return false;
    }
    return true;
}

bool writeEncoded(const std::string& path, const std::optional<Bytes>& png, FileReport& report) {
    if (!png) {
        report.failure =
            Failure{"Couldn't write " + path + "!", "Couldn't write " + path + ": out of memory"};
        return false;
    }
    return writeFileSafely(path, *png, report);
}

}  // namespace

bool writeGreyPng16(const std::string& path, const std::vector<std::uint16_t>& samples, int width,
                    int height, FileReport& report) {
    if (!sizeWritable(path, 2 * samples.size(), width, height, 2, report)) return false;
    // stb writes 8-bit samples only. The big-endian bytes of the 16-bit row,
    // taken as grey and alpha of 8 bits, are byte for byte the 16-bit grey
    // row, and PNG's filters work on bytes with two bytes a pixel in both:
    // the same file but for the header's depth and colour type.
    const std::size_t count = std::size_t(width) * height;
    Bytes bytes(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i] & 0xFF);
    }
    std::optional<Bytes> png = encode(bytes.data(), 2 * width, width, height, 2);
    if (png) {
        (*png)[BitDepthAt] = 16;
        (*png)[ColourTypeAt] = Grey;
        // The chunk's CRC covers its type and its data, bytes 12 to 28.
        const std::uint32_t crc = crc32(png->data() + 12, HeaderCrcAt - 12);
        for (int k = 0; k < 4; ++k)
            (*png)[HeaderCrcAt + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    }
    return writeEncoded(path, png, report);
}

bool writeGreyPng8(const std::string& path, const std::vector<std::uint8_t>& samples, int width,
                   int height, FileReport& report) {
    if (!sizeWritable(path, samples.size(), width, height, 1, report)) return false;
    return writeEncoded(path, encode(samples.data(), width, width, height, 1), report);
}

bool writeRgbPng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width,
                 int height, bool bottomRowFirst, FileReport& report) {
    if (!sizeWritable(path, rgb.size(), width, height, 3, report)) return false;
    const int stride = 3 * width;
    const std::uint8_t* first = rgb.data();
    if (bottomRowFirst) first += std::size_t(stride) * (height - 1);
    return writeEncoded(path, encode(first, bottomRowFirst ? -stride : stride, width, height, 3),
                        report);
}

std::optional<GreyImage> loadGreyPng(const std::string& path) {
    return printingItsReport([&](FileReport& report) { return loadGreyPng(path, report); });
}

bool writeGreyPng16(const std::string& path, const std::vector<std::uint16_t>& samples, int width,
                    int height) {
    return printingItsReport(
        [&](FileReport& report) { return writeGreyPng16(path, samples, width, height, report); });
}

bool writeGreyPng8(const std::string& path, const std::vector<std::uint8_t>& samples, int width,
                   int height) {
    return printingItsReport(
        [&](FileReport& report) { return writeGreyPng8(path, samples, width, height, report); });
}

bool writeRgbPng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width,
                 int height, bool bottomRowFirst) {
    return printingItsReport([&](FileReport& report) {
        return writeRgbPng(path, rgb, width, height, bottomRowFirst, report);
    });
}
