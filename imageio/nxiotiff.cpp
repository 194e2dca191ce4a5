// TIFF files: one page only (a save would drop the others), its fields read by libtiff, its
// pixels by OpenCV; on save the image is written by libtiff in the file's colour type,
// compression, resolution and colour profile, and its EXIF, XMP and IPTC metadata are put back
// by Exiv2.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <tiffio.h>

#include <exiv2/exiv2.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxioformats.h"
#include "nxioorient.h"

namespace nxio {

struct TiffFields {
    uint16_t photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_NONE, predictor = 1, bits = 8;
    uint16_t samples = 1, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colormap;  // red, then green, then blue entries
    bool resolution = false;
    float xres = 0, yres = 0;
    uint16_t resUnit = RESUNIT_INCH;
    uint32_t rowsPerStrip = 0;  // the file's own; 0 when it is tiled or does not say
    // JPEG codings: the quality of the file's tables and its chroma sampling.
    int jpegQuality = 0;
    uint16_t chromaSampling[2] = {1, 1};
    bool webpLossless = false;
    bool bigEndian = false;
    // Whether the file gives these fields itself rather than leaving them to their defaults.
    bool resUnitGiven = false, sampleFormatGiven = false, predictorGiven = false;
    uint16_t fillOrder = 0;  // 0: not given
    // Fields of the file rather than its pixels that Exiv2 writes only as the TIFF writer put
    // them (it counts them as the picture's own): written back by libtiff as they were read.
    struct Described {
        uint32_t tag;
        std::vector<uint32_t> ints;
        std::vector<float> floats;
        std::string bytes;
    };
    std::vector<Described> described;
    // The transfer function: 2^bits entries a curve, one curve or one per colour; kept while the
    // save writes the same depth and number of colours.
    std::vector<uint16_t> transfer;
    int transferCurves = 0;
};

struct TiffMetadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    std::string xmp;
    Exiv2::ExifData own;  // the file's values of the fields of the picture an XMP packet may state
};

namespace {

// A TIFF in memory, for libtiff's client functions.
struct Memory {
    const uchar* in = nullptr;
    std::vector<uchar>* out = nullptr;
    toff_t size = 0, pos = 0;
};

tsize_t onRead(thandle_t h, tdata_t d, tsize_t n) {
    auto* m = static_cast<Memory*>(h);
    const uchar* data = m->out ? m->out->data() : m->in;
    if (m->pos >= m->size) return 0;
    const toff_t k = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
    std::memcpy(d, data + m->pos, k);
    m->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t onWrite(thandle_t h, tdata_t d, tsize_t n) {
    auto* m = static_cast<Memory*>(h);
    if (m->out == nullptr) return 0;
    if (m->pos + n > m->out->size()) m->out->resize(m->pos + n);
    std::memcpy(m->out->data() + m->pos, d, static_cast<std::size_t>(n));
    m->pos += n;
    m->size = m->out->size();
    return n;
}
toff_t onSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    const toff_t base = whence == SEEK_CUR ? m->pos : (whence == SEEK_END ? m->size : 0);
    m->pos = base + off;
    return m->pos;
}
int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return static_cast<Memory*>(h)->size; }
int onMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void onUnmap(thandle_t, tdata_t, toff_t) {}

// Errors of libtiff, and warnings of its codecs, while pixels are decoded: the decoder hands out
// a picture even when a strip could not be decoded, and a fax coding that lost lines only warns
// and fills them with white; a save would then write either over the file.
thread_local int g_decodeFaults = 0;
void onTiffWarning(const char* module, const char*, va_list) {
    // (Not the warnings of setting a codec up, such as those about old-style codings.)
    if (module && std::strstr(module, "Decode") && !std::strstr(module, "SetupDecode") &&
        !std::strstr(module, "PreDecode"))
        ++g_decodeFaults;
}
void onTiffError(const char* module, const char*, va_list) {
    // (Not those of reading the directory again, whose damaged tags the loader has dealt with.)
    static const char* const directory[] = {"TIFFFetch", "TIFFReadDir", "TIFFReadCustomDirectory",
                                            "TIFFFieldWith", "_TIFFVSetField"};
    for (const char* d : directory)
        if (module && std::strncmp(module, d, std::strlen(d)) == 0) return;
    ++g_decodeFaults;
}

// The module reports failures by its results; libtiff would print every unknown tag.
void quietTiff() {
    TIFFSetWarningHandler(onTiffWarning);
    TIFFSetErrorHandler(onTiffError);
}

TIFF* openTiff(Memory& m, const char* mode) {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        // The decoder installs its handlers the first time it meets a TIFF: an empty one, read
        // once here, lets the module's handlers follow them.
        const std::vector<uchar> empty = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0};
        (void)decodeQuietly(empty, cv::IMREAD_UNCHANGED);
        quietTiff();
        prepareExiv2();
    });
    return TIFFClientOpen("nxImageIO", mode, &m, onRead, onWrite, onSeek, onClose, onSize, onMap, onUnmap);
}

// A TIFF in memory opened for reading; `m` must outlive it.
TIFF* openReading(Memory& m, const std::vector<uchar>& bytes, const char* mode = "rm") {
    m.in = bytes.data();
    m.size = bytes.size();
    return openTiff(m, mode);
}

// The first image's size and samples, its tiles within the size limit as well (the decoder
// allocates one whole), every strip or tile inside the file, and whether another page follows it.
// `cut` tells where the file ends before values of the first directory, or of the EXIF, GPS and
// interoperability directories below it, or where one of those directories lies wholly beyond
// the end of a file that is otherwise whole: the refusal, or null when all of them lie inside.
bool walk(const std::vector<uchar>& b, bool& pages, const char** cut = nullptr) {
    const std::size_t n = b.size();
    if (n < 8) return fails("the file is cut short");
    const bool le = b[0] == 'I' && b[1] == 'I';
    if (!le && !(b[0] == 'M' && b[1] == 'M')) return fails("the file is not a TIFF picture");
    auto u16 = [&](std::size_t o) { return tiff16(&b[o], le); };
    auto u32 = [&](std::size_t o) { return tiff32(&b[o], le); };
    // BigTIFF and others are not read here
    if (u16(2) != 42)
        return fails(u16(2) == 43 ? "BigTIFF files are not supported" : "the TIFF header is damaged");
    const unsigned long ifd = u32(4);
    if (ifd + 2 > n) return fails("the file is cut short");
    const unsigned count = u16(ifd);
    if (ifd + 2 + 12ull * count + 4 > n) return fails("the file is cut short");
    unsigned long width = 0, height = 0, samples = 1, tileWidth = 0, tileHeight = 0;
    // Values of a tag: inline when they fit four bytes, else at an offset.
    auto values = [&](std::size_t e, std::vector<unsigned long>& out) {
        const unsigned type = u16(e + 2);
        const unsigned long num = u32(e + 4);
        const unsigned size = type == 3 ? 2 : (type == 4 ? 4 : 0);
        if (!size) return fails("the TIFF structure is damaged");
        if (num > n) return fails("the file is cut short");
        std::size_t at = size * num <= 4 ? e + 8 : u32(e + 8);
        if (at + size * num > n) return fails("the file is cut short");
        out.resize(num);
        for (unsigned long k = 0; k < num; ++k) out[k] = size == 2 ? u16(at + 2 * k) : u32(at + 4 * k);
        return true;
    };
    // Tags of one value read here: the size, the samples a pixel and the tile size.
    auto single = [&](unsigned tag) -> unsigned long* {
        switch (tag) {
            case 256:
                return &width;
            case 257:
                return &height;
            case 277:
                return &samples;
            case 322:
                return &tileWidth;
            case 323:
                return &tileHeight;
            default:
                return nullptr;
        }
    };
    // Whether the file ends inside a structure or just where one begins (at the word its
    // writer would align it to): a file cut short there, rather than a whole file with a pointer
    // beyond its end.
    bool ragged = false;
    auto inside = [&](unsigned long long at, unsigned long long len) {
        if (at + len <= n) return true;
        if (at <= n + (n & 1)) ragged = true;
        return false;
    };
    // Whether the values of the entry at `e` lie past the end: libtiff and Exiv2 pass over such a
    // field, and a save would drop it unsaid.
    static const unsigned typeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    auto past = [&](std::size_t e) {
        const unsigned type = u16(e + 2);
        const unsigned long long bytes = type < 14 ? 1ull * typeSize[type] * u32(e + 4) : 0;
        return bytes > 4 && !inside(u32(e + 8), bytes);
    };
    // The first field found past the end: why if the file was cut, and for a directory that
    // starts beyond the end, why if it was not.
    const char* firstCut = nullptr;
    const char* firstOutside = nullptr;
    auto note = [&](const char* why, const char* outside) {
        if (firstCut != nullptr) return;
        firstCut = why;
        firstOutside = outside;
    };
    static const char* const cutExif = "the file is cut short inside its EXIF block";
    // The EXIF or GPS directory at `at`, and the interoperability one below the EXIF one.
    auto below = [&](unsigned long at, const char* outside, int depth, auto& self) -> void {
        if (at == 0) return;  // no directory
        if (!inside(at, 2) || !inside(at, 2 + 12ull * u16(at)))
            return note(cutExif, at >= n ? outside : nullptr);
        for (unsigned k = 0; k < u16(at); ++k) {
            const std::size_t e = at + 2 + 12 * k;
            if (past(e))
                note(u16(e) == 37500 ? "the file is cut short inside its maker note" : cutExif, nullptr);
            if (u16(e) == 40965 && depth == 0)
                self(u32(e + 8), "the file's interoperability block lies outside the file", 1, self);
        }
    };
    std::vector<unsigned long> offsets, counts, v;
    // (A directory that links to itself is still the one page.)
    const unsigned long next = u32(ifd + 2 + 12ull * count);
    pages = next != 0 && next != ifd;
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        const unsigned tag = u16(e);
        if (past(e))
            note(tag == 700                     ? "the file is cut short inside its XMP packet"
                 : tag == 33723                 ? "the file is cut short inside its IPTC block"
                 : tag == 34377                 ? "the file is cut short inside its image resources"
                 : tag == 34675                 ? "the file is cut short inside its ICC profile"
                 : tag == 34665 || tag == 34853 ? cutExif
                                                : "the file is cut short",
                 nullptr);
        else if (tag == 34665)
            below(u32(e + 8), "the file's EXIF block lies outside the file", 0, below);
        else if (tag == 34853)
            below(u32(e + 8), "the file's GPS block lies outside the file", 0, below);
        if (unsigned long* one = single(tag)) {
            if (!values(e, v)) return false;
            if (v.empty()) return fails("the TIFF structure is damaged");
            *one = v[0];
        } else if (tag == 273 || tag == 324) {
            if (!values(e, offsets)) return false;
        } else if (tag == 279 || tag == 325) {
            if (!values(e, counts)) return false;
        } else if (tag == 330) {
            pages = true;  // images below this one
        }
    }
    // Grey and palette images are held as red, green and blue, an extra sample as alpha.
    const int held = samples >= 3 ? static_cast<int>(samples) : 3 + static_cast<int>(samples) - 1;
    if (!width || !height || samples == 0 || samples > 16) return fails("the TIFF structure is damaged");
    if (!withinLimit(width, height, held) || !withinLimit(tileWidth, tileHeight, held))
        return fails(tooLargeText());
    if (offsets.empty() || offsets.size() != counts.size()) return fails("the TIFF structure is damaged");
    for (std::size_t k = 0; k < offsets.size(); ++k)
        if (offsets[k] > n || counts[k] > n - offsets[k]) return fails("the file is cut short");
    if (cut) *cut = firstOutside && !ragged ? firstOutside : firstCut;
    return true;
}

// IFD0 tags that describe how the pixels are stored (the written file's own stay), and the
// layers an editor keeps beside them (37724), which it would show instead of the new pixels.
bool notCarriedOver(uint16_t t) {
    static const uint16_t tags[] = {254, 255, 256, 257, 258, 259, 262, 263, 264,   265,   266,  273, 277,
                                    278, 279, 280, 281, 282, 283, 284, 296, 317,   320,   322,  323, 324,
                                    325, 330, 338, 339, 340, 341, 347, 512, 513,   514,   515,  517, 518,
                                    519, 520, 521, 529, 530, 531, 532, 700, 33723, 34675, 37724};
    for (uint16_t s : tags)
        if (s == t) return true;
    return false;
}

// The coded bytes of the first strip or tile, as stored.
std::vector<uchar> firstBlock(TIFF* t, const std::vector<uchar>& bytes) {
    const uint64_t at = TIFFGetStrileOffset(t, 0), n = TIFFGetStrileByteCount(t, 0);
    if (at > bytes.size() || n > bytes.size() - at) return {};
    return std::vector<uchar>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The quality of a JPEG-compressed TIFF's quantisation tables: those of its tables field and
// first strip, or for the old-style coding its tables of 64 bytes (or its whole stream).
int jpegQualityOf(TIFF* t, const std::vector<uchar>& bytes, uint16_t compression) {
    if (compression == COMPRESSION_OJPEG) {
        uint32_t count = 0;
        const uint64_t* at = nullptr;
        long sums[2] = {0, 0};
        if (TIFFGetField(t, TIFFTAG_JPEGQTABLES, &count, &at) == 1 && at && count >= 1) {
            for (uint32_t k = 0; k < std::min<uint32_t>(count, 2); ++k) {
                if (at[k] > bytes.size() || bytes.size() - at[k] < 64) return 0;
                for (int e = 0; e < 64; ++e) sums[k] += bytes[at[k] + e];
            }
            return qualityOfTables(sums[0], count >= 2 ? sums[1] : -1);
        }
    }
    std::vector<uchar> stream;
    uint32_t count = 0;
    void* tables = nullptr;
    if (compression == COMPRESSION_JPEG && TIFFGetField(t, TIFFTAG_JPEGTABLES, &count, &tables) == 1 &&
        tables)
        stream.assign(static_cast<uchar*>(tables), static_cast<uchar*>(tables) + count);
    const std::vector<uchar> first = firstBlock(t, bytes);
    stream.insert(stream.end(), first.begin(), first.end());
    return qualityOfStream(stream);
}

// The fields of the file kept through libtiff, by how libtiff hands their values over.
enum class Shape { Long, Short, ShortPair, Text, Floats, Bytes };
struct DescribedTag {
    uint32_t tag;
    Shape shape;
    int floats;  // values of a Floats field
};
const DescribedTag kDescribed[] = {
    {TIFFTAG_SUBFILETYPE, Shape::Long, 0},        {TIFFTAG_PAGENUMBER, Shape::ShortPair, 0},
    {TIFFTAG_WHITEPOINT, Shape::Floats, 2},       {TIFFTAG_PRIMARYCHROMATICITIES, Shape::Floats, 6},
    {TIFFTAG_HALFTONEHINTS, Shape::ShortPair, 0}, {TIFFTAG_INKSET, Shape::Short, 0},
    {TIFFTAG_TARGETPRINTER, Shape::Text, 0},      {TIFFTAG_CLIPPATH, Shape::Bytes, 0},
    {TIFFTAG_XCLIPPATHUNITS, Shape::Long, 0},     {TIFFTAG_YCLIPPATHUNITS, Shape::Long, 0},
};

void readDescribed(TIFF* t, std::vector<TiffFields::Described>& out) {
    for (const DescribedTag& d : kDescribed) {
        TiffFields::Described v{d.tag, {}, {}, {}};
        uint32_t u32 = 0, count = 0;
        uint16_t a = 0, b = 0;
        const char* text = nullptr;
        float* floats = nullptr;
        void* data = nullptr;
        bool got = false;
        switch (d.shape) {
            case Shape::Long:
                got = TIFFGetField(t, d.tag, &u32) == 1;
                v.ints = {u32};
                break;
            case Shape::Short:
                got = TIFFGetField(t, d.tag, &a) == 1;
                v.ints = {a};
                break;
            case Shape::ShortPair:
                got = TIFFGetField(t, d.tag, &a, &b) == 1;
                v.ints = {a, b};
                break;
            case Shape::Text:
                got = TIFFGetField(t, d.tag, &text) == 1 && text;
                if (got) v.bytes = text;
                break;
            case Shape::Floats:
                got = TIFFGetField(t, d.tag, &floats) == 1 && floats;
                if (got) v.floats.assign(floats, floats + d.floats);
                break;
            case Shape::Bytes:
                got = TIFFGetField(t, d.tag, &count, &data) == 1 && data && count;
                if (got) v.bytes.assign(static_cast<const char*>(data), count);
                break;
        }
        if (got) out.push_back(std::move(v));
    }
}

// (A field libtiff will not take is left out rather than failing the save.)
void writeDescribed(TIFF* t, const TiffFields::Described& v) {
    for (const DescribedTag& d : kDescribed) {
        if (d.tag != v.tag) continue;
        switch (d.shape) {
            case Shape::Long:
                (void)TIFFSetField(t, d.tag, v.ints[0]);
                break;
            case Shape::Short:
                (void)TIFFSetField(t, d.tag, static_cast<int>(v.ints[0]));
                break;
            case Shape::ShortPair:
                (void)TIFFSetField(t, d.tag, static_cast<int>(v.ints[0]), static_cast<int>(v.ints[1]));
                break;
            case Shape::Text:
                (void)TIFFSetField(t, d.tag, v.bytes.c_str());
                break;
            case Shape::Floats:
                (void)TIFFSetField(t, d.tag, v.floats.data());
                break;
            case Shape::Bytes:
                (void)TIFFSetField(t, d.tag, static_cast<uint32_t>(v.bytes.size()), v.bytes.data());
                break;
        }
    }
}

bool readFields(const std::vector<uchar>& bytes, TiffFields& f, std::vector<uchar>& icc) {
    Memory m;
    // Without strip chopping: libtiff's reading would give a single uncompressed strip as strips
    // of 8 KB, and a save would write those. (Only the pixel reading needs them.)
    TIFF* t = openReading(m, bytes, "rmc");
    if (t == nullptr) return false;
    f.bigEndian = TIFFIsBigEndian(t) != 0;
    bool ok = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric) == 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &f.compression);
    f.predictorGiven = TIFFGetField(t, TIFFTAG_PREDICTOR, &f.predictor) == 1;
    if (!f.predictorGiven) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &f.predictor);
    uint16_t n = 0, *extra = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    f.sampleFormatGiven = TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat) == 1;
    if (!f.sampleFormatGiven) TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat);
    if (TIFFGetField(t, TIFFTAG_FILLORDER, &f.fillOrder) != 1) f.fillOrder = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &f.planar);
    f.tiled = TIFFIsTiled(t) != 0;
    const uint16_t bits = f.bits;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &extra) == 1 && extra)
        f.extraSamples.assign(extra, extra + n);
    uint16_t* curves[3] = {nullptr, nullptr, nullptr};
    if (bits <= 16 && TIFFGetField(t, TIFFTAG_TRANSFERFUNCTION, &curves[0], &curves[1], &curves[2]) == 1) {
        const bool three = f.samples - static_cast<int>(f.extraSamples.size()) > 1 && curves[1] && curves[2];
        f.transferCurves = three ? 3 : 1;
        for (int c = 0; c < f.transferCurves && curves[c]; ++c)
            f.transfer.insert(f.transfer.end(), curves[c], curves[c] + (std::size_t(1) << bits));
        if (!curves[0]) f.transferCurves = 0;
    }
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (f.photometric == PHOTOMETRIC_PALETTE) {
        ok = ok && bits <= 8 && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) == 1;
        if (ok) {
            const std::size_t entries = std::size_t(1) << bits;
            f.colormap.assign(r, r + entries);
            f.colormap.insert(f.colormap.end(), g, g + entries);
            f.colormap.insert(f.colormap.end(), b, b + entries);
        }
    }
    f.resolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &f.xres) == 1 &&
                   TIFFGetField(t, TIFFTAG_YRESOLUTION, &f.yres) == 1;
    f.resUnitGiven = TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &f.resUnit) == 1;
    if (!f.resUnitGiven) TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &f.resUnit);
    readDescribed(t, f.described);
    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &size, &data) == 1 && data && size)
        icc.assign(static_cast<uchar*>(data), static_cast<uchar*>(data) + size);
    uint32_t rows = 0;
    if (!f.tiled && TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows) == 1) f.rowsPerStrip = rows;
    if (f.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &f.chromaSampling[0], &f.chromaSampling[1]);
    if (f.compression == COMPRESSION_JPEG || f.compression == COMPRESSION_OJPEG)
        f.jpegQuality = jpegQualityOf(t, bytes, f.compression);
    if (f.compression == COMPRESSION_WEBP) {
        // A lossless stream is a "VP8L" chunk of a RIFF "WEBP" file.
        const std::vector<uchar> first = firstBlock(t, bytes);
        f.webpLossless = first.size() >= 16 && std::memcmp(&first[12], "VP8L", 4) == 0;
    }
    TIFFClose(t);
    return ok;
}

// A tag that readers take back as written: a type of classic TIFF, at least one value, and as
// many bytes as its values need. Others (a damaged entry of tag 0 and type 0, say) would make the
// written file read badly.
bool readsBack(const Exiv2::Exifdatum& d) {
    const Exiv2::TypeId type = d.typeId();
    if (type < Exiv2::unsignedByte || type > Exiv2::tiffIfd || d.count() == 0) return false;
    return d.size() == d.count() * static_cast<long>(Exiv2::TypeInfo::typeSize(type));
}

// Fields of the picture that an XMP packet may state and a save may write otherwise, with the
// value a file that leaves one out has (-1: none) and its name in words.
struct OwnField {
    const char* name;
    long absent;
    const char* words;
};
const OwnField kOwnFields[] = {
    {"ImageWidth", -1, "width"},
    {"ImageLength", -1, "height"},
    {"PhotometricInterpretation", -1, "colour type"},
    {"SamplesPerPixel", 1, "samples a pixel"},
    {"BitsPerSample", 1, "bits a sample"},
    {"Compression", COMPRESSION_NONE, "compression"},
    {"PlanarConfiguration", PLANARCONFIG_CONTIG, "planar configuration"},
};

bool readMetadata(const std::vector<uchar>& bytes, TiffMetadata& meta) {
    try {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        img->readMetadata();
        for (const Exiv2::Exifdatum& d : img->exifData()) {
            if ((d.groupName() != "Image" || !notCarriedOver(d.tag())) && readsBack(d)) meta.exif.add(d);
            for (const OwnField& o : kOwnFields)
                if (d.groupName() == "Image" && d.tagName() == o.name) meta.own.add(d);
        }
        meta.iptc = img->iptcData();
        // The packet as the file holds it (Exiv2's own is serialised anew from its values).
        meta.xmp = img->xmpData().xmpPacket();
        if (meta.xmp.empty()) meta.xmp = img->xmpPacket();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The numbers of a value as text ("8, 8, 8" of XMP, "8 8 8" of EXIF).
std::vector<long> numbersIn(const std::string& text) {
    std::vector<long> out;
    for (std::size_t k = 0; k < text.size();) {
        if (!std::isdigit(static_cast<uchar>(text[k]))) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < text.size() && std::isdigit(static_cast<uchar>(text[end]))) ++end;
        out.push_back(std::atol(text.substr(k, end - k).c_str()));
        k = end;
    }
    return out;
}

// The numbers of a field of the picture in `exif`, or the value of a file that leaves it out.
std::vector<long> valuesOf(const Exiv2::ExifData& exif, const OwnField& o) {
    const Exiv2::ExifData::const_iterator at =
        exif.findKey(Exiv2::ExifKey(std::string("Exif.Image.") + o.name));
    if (at != exif.end()) return numbersIn(at->toString());
    return o.absent >= 0 ? std::vector<long>{o.absent} : std::vector<long>();
}

// Whether a packet's text names a property (with any prefix, as an attribute or an element).
bool namesProperty(const std::string& packet, const char* name) {
    const std::string key = std::string(":") + name;
    for (std::size_t at = packet.find(key); at != std::string::npos; at = packet.find(key, at + 1)) {
        const std::size_t end = at + key.size();
        if (end < packet.size() && packet[end] && std::strchr("=> \t\r\n/", packet[end])) return true;
    }
    return false;
}

// The loaded file's XMP packet as it was, unless it states fields of the picture that the save
// wrote otherwise (a colour type, depth or compression the result could not keep): then with
// those set to the written ones. A packet that cannot be parsed stays as it was unless it names
// a field the save changed; then it is left out, which `note` says.
std::string packetFor(const TiffMetadata& meta, const Exiv2::ExifData& written, std::string& note) {
    const std::string& packet = meta.xmp;
    Exiv2::XmpData xmp;
    if (packet.empty()) return packet;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0) {
        std::vector<std::string> stale;
        for (const OwnField& o : kOwnFields) {
            const std::vector<long> is = valuesOf(written, o);
            if (!is.empty() && is != valuesOf(meta.own, o) && namesProperty(packet, o.name))
                stale.push_back(o.words);
        }
        if (stale.empty()) return packet;
        std::string named = stale[0];
        for (std::size_t k = 1; k < stale.size(); ++k)
            named += (k + 1 == stale.size() ? " and " : ", ") + stale[k];
        note = "the XMP packet cannot be parsed and states the picture's " + named +
               ", which the save changed: it was left out";
        return std::string();
    }
    bool changed = false;
    for (const OwnField& o : kOwnFields) {
        const Exiv2::XmpKey key(std::string("Xmp.tiff.") + o.name);
        const Exiv2::XmpData::iterator said = xmp.findKey(key);
        const Exiv2::ExifData::const_iterator is =
            written.findKey(Exiv2::ExifKey(std::string("Exif.Image.") + o.name));
        if (said == xmp.end() || is == written.end()) continue;
        const std::vector<long> values = numbersIn(is->toString());
        if (numbersIn(said->toString()) == values || values.empty()) continue;
        changed = true;
        const Exiv2::TypeId type = said->typeId();
        xmp.erase(said);
        if (type == Exiv2::xmpSeq || type == Exiv2::xmpBag) {
            Exiv2::XmpArrayValue list(type);
            for (long v : values) list.read(std::to_string(v));
            xmp.add(key, &list);
        } else {
            xmp[key.key()] = std::to_string(values[0]);
        }
    }
    std::string out;
    if (!changed || Exiv2::XmpParser::encode(out, xmp) != 0) return packet;
    return out;
}

// The written file with the loaded file's metadata added: the file's own tags stay as libtiff
// wrote them and the loaded ones join them.
bool addMetadata(std::vector<uchar>& file, const TiffMetadata& meta, std::string& note) {
    if (meta.exif.empty() && meta.iptc.empty() && meta.xmp.empty()) return true;
    try {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        img->readMetadata();
        Exiv2::ExifData exif = img->exifData();
        for (const Exiv2::Exifdatum& d : meta.exif) {
            Exiv2::ExifData::iterator at = exif.findKey(Exiv2::ExifKey(d.key()));
            if (at != exif.end()) exif.erase(at);
            exif.add(d);
        }
        img->setExifData(exif);
        img->setIptcData(meta.iptc);
        // Written as it is given: Exiv2 would refuse to take a packet it cannot parse.
        Exiv2::XmpData packet;
        packet.setPacket(packetFor(meta, exif, note));
        img->setXmpData(packet);
        img->writeXmpFromPacket(true);
        img->writeMetadata();
        Exiv2::BasicIo& io = img->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const long size = io.size();
        Exiv2::DataBuf buf = io.read(size);
        if (buf.size_ != size) return false;
        file.assign(buf.pData_, buf.pData_ + buf.size_);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// How a save codes the pixels: in the file's compression where libtiff writes it for the
// result (an old-style JPEG as today's JPEG, at the file's quality and chroma sampling), in its
// rows per strip where the compression takes them; else with LZW, which `note` then says.
struct Coding {
    uint16_t compression = COMPRESSION_LZW;
    bool ycbcr = false;  // JPEG of red, green and blue as luma and chroma
    uint16_t sampling[2] = {1, 1};
    int quality = 95;
    bool lossless = false;
    uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
};

Coding codingFor(const TiffFields* f, uint16_t photometric, int bits, int channels, uint32_t height,
                 std::string& note) {
    Coding c;
    if (f == nullptr) return c;
    const uint16_t k = f->compression;
    bool fits = false;
    switch (k) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS:
            fits = true;
            break;
        case COMPRESSION_ZSTD:
        case COMPRESSION_LZMA:
            fits = TIFFIsCODECConfigured(k) != 0;
            break;
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            fits = bits == 1;
            break;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            // (An alpha sample would be coded with loss, and palette indices cannot be.)
            fits = bits == 8 && photometric != PHOTOMETRIC_PALETTE && (channels == 1 || channels == 3);
            c.ycbcr = channels == 3 && (f->photometric == PHOTOMETRIC_YCBCR || k == COMPRESSION_OJPEG);
            for (int d = 0; d < 2 && c.ycbcr; ++d) {
                const uint16_t v = f->chromaSampling[d];
                c.sampling[d] = v == 1 || v == 2 || v == 4 ? v : 2;
            }
            if (f->jpegQuality > 0) c.quality = f->jpegQuality;
            break;
        case COMPRESSION_WEBP:
            fits = TIFFIsCODECConfigured(k) && bits == 8 && photometric == PHOTOMETRIC_RGB &&
                   (channels == 3 || channels == 4);
            c.lossless = f->webpLossless;
            break;
        default:
            break;
    }
    if (!fits) {
        const TIFFCodec* codec = TIFFFindCODEC(k);
        note = std::string("the TIFF's ") + (codec ? codec->name : std::to_string(k).c_str()) +
               " compression cannot be written for this picture: it was saved with LZW";
        return Coding();
    }
    c.compression = k == COMPRESSION_OJPEG ? COMPRESSION_JPEG : k;
    // JPEG strips hold whole rows of coding blocks.
    const uint32_t block = c.compression == COMPRESSION_JPEG ? 8u * c.sampling[1] : 1u;
    if (f->rowsPerStrip > 0 && (f->rowsPerStrip >= height || f->rowsPerStrip % block == 0))
        c.rowsPerStrip = f->rowsPerStrip;
    return c;
}

// Notes of a save, one after the other.
void addNote(std::string& notes, const std::string& note) {
    if (note.empty()) return;
    notes += (notes.empty() ? "" : "; ") + note;
}

// Rows of 8-bit indices packed to `bits` a pixel, first pixel in the high bits.
cv::Mat packed(const cv::Mat& idx, int bits) {
    if (bits == 8) return idx;
    const int perByte = 8 / bits;
    cv::Mat out = cv::Mat::zeros(idx.rows, (idx.cols + perByte - 1) / perByte, CV_8U);
    for (int y = 0; y < idx.rows; ++y) {
        const uchar* s = idx.ptr(y);
        uchar* d = out.ptr(y);
        for (int x = 0; x < idx.cols; ++x)
            d[x / perByte] |= static_cast<uchar>(s[x] << (8 - bits * (x % perByte + 1)));
    }
    return out;
}

// `rows` of `width` pixels (palette indices packed to `bits`); `note` says where the file's
// compression could not be kept.
bool encode(const cv::Mat& rows, int width, uint16_t photometric, int bits, const TiffFields* f,
            const std::vector<uchar>& icc, std::vector<uchar>& out, std::string& note) {
    Memory m;
    m.out = &out;
    out.clear();
    const int ch = rows.channels();
    std::string coded;
    const Coding c = codingFor(f, photometric, bits, ch, static_cast<uint32_t>(rows.rows), coded);
    // (Exiv2 writes the metadata in the byte order the file has.)
    TIFF* t = openTiff(m, f && f->bigEndian ? "wb" : "w");
    if (t == nullptr) return false;
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.rows)) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.ycbcr ? PHOTOMETRIC_YCBCR : photometric) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    if (ok && c.compression == COMPRESSION_JPEG) {
        if (c.ycbcr)
            ok = TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, c.sampling[0], c.sampling[1]) &&
                 TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        ok = ok && TIFFSetField(t, TIFFTAG_JPEGQUALITY, c.quality);
    }
    if (ok && c.compression == COMPRESSION_WEBP && c.lossless) ok = TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
    ok = ok &&
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip ? c.rowsPerStrip : TIFFDefaultStripSize(t, 0));
    const bool predicts = c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE ||
                          c.compression == COMPRESSION_DEFLATE || c.compression == COMPRESSION_ZSTD ||
                          c.compression == COMPRESSION_LZMA;
    if (ok && f && f->predictor == 2 && bits >= 8 && predicts)
        ok = TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
    else if (ok && f && f->predictorGiven && predicts)
        ok = TIFFSetField(t, TIFFTAG_PREDICTOR, 1);
    if (ok && f && f->sampleFormatGiven) ok = TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, f->sampleFormat);
    if (ok && f && f->fillOrder) ok = TIFFSetField(t, TIFFTAG_FILLORDER, f->fillOrder);
    if (ok && (ch == 2 || ch == 4)) {
        const uint16_t extra = f && !f->extraSamples.empty() ? f->extraSamples[0] : EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (ok && photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t entries = f->colormap.size() / 3;
        ok = TIFFSetField(t, TIFFTAG_COLORMAP, f->colormap.data(), f->colormap.data() + entries,
                          f->colormap.data() + 2 * entries);
    }
    if (ok && f && f->resolution)
        ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, f->xres) && TIFFSetField(t, TIFFTAG_YRESOLUTION, f->yres) &&
             (!f->resUnitGiven || TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, f->resUnit));
    if (ok && f)
        for (const TiffFields::Described& v : f->described) writeDescribed(t, v);
    const int colours = ch == 2 || ch == 4 ? ch - 1 : ch;
    if (ok && f && f->transferCurves && bits == f->bits && (colours > 1 ? 3 : 1) == f->transferCurves) {
        const std::size_t entries = std::size_t(1) << bits;
        const uint16_t* c = f->transfer.data();
        (void)TIFFSetField(t, TIFFTAG_TRANSFERFUNCTION, c, c + (f->transferCurves == 3 ? entries : 0),
                           c + (f->transferCurves == 3 ? 2 * entries : 0));
    }
    if (ok && !icc.empty())
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    // libtiff codes a row in the buffer it is given (the predictor writes differences there):
    // a copy, so that the caller's pixels stay as they were.
    std::vector<uchar> line(rows.cols * rows.elemSize());
    for (int y = 0; ok && y < rows.rows; ++y) {
        std::memcpy(line.data(), rows.ptr(y), line.size());
        ok = TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    if (ok) addNote(note, coded);
    return ok;
}

// Palette pictures through their colour map, whatever their depth (the decoder reads some depths
// not at all and others as grey): red, green and blue of 8 bits.
int decodePalette(const std::vector<uchar>& bytes, cv::Mat& img) {
    Memory m;
    TIFF* t = openReading(m, bytes);
    if (t == nullptr) return refuse(1, "the TIFF structure is damaged");
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(std::size_t(w) * h);
    // The orientation was set to "as stored" before: the rows come as stored, top first.
    const bool ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) == 1;
    TIFFClose(t);
    if (!ok) return refuse(1, "the picture data is damaged or cut short");
    img.create(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (int y = 0; y < img.rows; ++y) {
        const uint32_t* s = &raster[std::size_t(y) * w];
        uchar* d = img.ptr(y);
        for (int x = 0; x < img.cols; ++x, d += 3) {
            d[0] = static_cast<uchar>(TIFFGetR(s[x]));
            d[1] = static_cast<uchar>(TIFFGetG(s[x]));
            d[2] = static_cast<uchar>(TIFFGetB(s[x]));
        }
    }
    return 0;
}

// The samples as the file holds them, in strips or tiles, together or in planes: 8 or 16 bits,
// or fewer bits each unpacked to a byte of its value. The decoder hands out 8-bit colours of an
// unassociated alpha multiplied by the alpha (a save would darken every translucent pixel again),
// reads 16-bit planes as if their samples were together, and tiled or planar grey with alpha or
// fewer bits not at all.
int readSamples(const std::vector<uchar>& bytes, const TiffFields& f, cv::Mat& img) {
    Memory m;
    TIFF* t = openReading(m, bytes);
    if (t == nullptr) return refuse(1, "the TIFF structure is damaged");
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    const int ch = f.samples, bits = f.bits, size = bits == 16 ? 2 : 1, top = (1 << std::min(bits, 8)) - 1;
    img.create(static_cast<int>(h), static_cast<int>(w), CV_MAKETYPE(size == 2 ? CV_16U : CV_8U, ch));
    // One sample a plane for planar files, all of them together otherwise.
    const int planes = f.planar == PLANARCONFIG_SEPARATE ? ch : 1, per = ch / planes;
    uint32_t tw = w, th = 1;
    if (f.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    }
    const tmsize_t blockSize = f.tiled ? TIFFTileSize(t) : TIFFScanlineSize(t);
    const tmsize_t rowSize = f.tiled ? TIFFTileRowSize(t) : TIFFScanlineSize(t);
    bool ok = tw > 0 && th > 0 && rowSize > 0 && blockSize / rowSize >= static_cast<tmsize_t>(th) &&
              std::size_t(rowSize) * 8 >= std::size_t(tw) * per * bits;
    const std::size_t pixel = std::size_t(per) * size;
    std::vector<uchar> block(ok ? static_cast<std::size_t>(blockSize) : 0);
    for (int s = 0; ok && s < planes; ++s)
        for (uint32_t y0 = 0; ok && y0 < h; y0 += th)
            for (uint32_t x0 = 0; ok && x0 < w; x0 += tw) {
                ok = f.tiled ? TIFFReadTile(t, block.data(), x0, y0, 0, static_cast<uint16_t>(s)) >= 0
                             : TIFFReadScanline(t, block.data(), y0, static_cast<uint16_t>(s)) == 1;
                for (uint32_t y = 0; ok && y < th && y0 + y < h; ++y) {
                    const uchar* from = &block[std::size_t(y) * rowSize];
                    uchar* to = img.ptr(static_cast<int>(y0 + y)) + (std::size_t(x0) * ch + s) * size;
                    const uint32_t n = std::min(tw, w - x0);
                    if (bits >= 8) {
                        for (uint32_t x = 0; x < n; ++x)
                            std::memcpy(to + std::size_t(x) * ch * size, from + x * pixel, pixel);
                        continue;
                    }
                    // Fewer bits: first sample in the high bits of each byte.
                    for (uint32_t x = 0; x < n; ++x)
                        for (int k = 0; k < per; ++k) {
                            const std::size_t bit = (std::size_t(x) * per + k) * bits;
                            to[std::size_t(x) * ch + k] =
                                static_cast<uchar>((from[bit / 8] >> (8 - bits - bit % 8)) & top);
                        }
                }
            }
    TIFFClose(t);
    return ok ? 0 : refuse(1, "the picture data is damaged or cut short");
}

// Grey pictures that the decoder would lose or misread: grey with an alpha sample (8 or 16 bits,
// as red, green, blue and alpha), and grey of 1, 2 or 4 bits (widened to 8 bits by
// 255 / (2^bits - 1)).
int decodeGrey(const std::vector<uchar>& bytes, const TiffFields& f, cv::Mat& img) {
    cv::Mat raw;
    const int rc = readSamples(bytes, f, raw);
    if (rc != 0) return rc;
    const bool white = f.photometric == PHOTOMETRIC_MINISWHITE;
    if (f.samples == 2) {
        const double full = f.bits == 16 ? 65535 : 255;
        std::vector<cv::Mat> parts;
        cv::split(raw, parts);
        if (white) parts[0].convertTo(parts[0], -1, -1, full);
        const cv::Mat four[] = {parts[0], parts[0], parts[0], parts[1]};
        cv::merge(four, 4, img);
        return 0;
    }
    const int top = (1 << f.bits) - 1, step = 255 / top;
    raw.convertTo(img, CV_8U, white ? -step : step, white ? 255 : 0);
    return 0;
}

// Straight colours from colours multiplied by their alpha (the last channel), as viewers show
// them, a transparent pixel's black (`divide`); or the inverse, for writing back a file of
// associated alpha, no colour above its alpha.
void byAlpha(cv::Mat& img, bool divide) {
    const int ch = img.channels();
    const bool wide = img.depth() == CV_16U;
    const int64_t full = wide ? 65535 : 255;
    auto scale = [&](auto* p) {
        using Sample = std::remove_reference_t<decltype(*p)>;
        const int64_t a = p[ch - 1];
        for (int k = 0; k < ch - 1; ++k)
            p[k] =
                static_cast<Sample>(divide ? (a == 0 ? 0 : std::min<int64_t>(full, (p[k] * full + a / 2) / a))
                                           : (p[k] * a + full / 2) / full);
    };
#pragma omp parallel for
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            if (wide)
                scale(img.ptr<uint16_t>(y) + std::size_t(x) * ch);
            else
                scale(img.ptr<uchar>(y) + std::size_t(x) * ch);
        }
}

bool associatedAlpha(const TiffFields& f) {
    return !f.extraSamples.empty() && f.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA;
}

}  // namespace

bool tiffHasPages(const std::vector<uchar>& bytes) {
    bool pages = false;
    return walk(bytes, pages) && pages;
}

int loadTiff(std::vector<uchar>& bytes, cv::Mat& img, Source& src) {
    src = Source();
    src.format = Format::Tiff;
    bool pages = false;
    const char* cut = nullptr;
    if (!walk(bytes, pages, &cut)) return 1;
    // (Even where the pixels lie before the cut.)
    if (cut) return refuse(1, cut);
    if (pages) return refuse(2, "the file has several pages, and a save would keep only the first");
    auto fields = std::make_shared<TiffFields>();
    if (!readFields(bytes, *fields, src.icc)) return refuse(1, "the TIFF structure is damaged");
    const TiffFields& f = *fields;
    switch (f.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            src.colour = Colour::Grey;
            break;
        case PHOTOMETRIC_PALETTE:
            src.colour = Colour::Palette;
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
            break;
        case PHOTOMETRIC_SEPARATED:
            return refuse(2, "CMYK TIFF pictures are not supported");
        default:  // Lab and the like would come back as RGB
            return refuse(2, "the TIFF's colour model is not supported");
    }
    // Checked here, so that the decoder is given only what it reads (it would print its refusals).
    const std::string bitsText = std::to_string(f.bits) + "-bit";
    if (f.sampleFormat == SAMPLEFORMAT_IEEEFP)
        return refuse(2, "the picture has " + bitsText + " floating-point samples, which are not supported");
    if (f.sampleFormat == SAMPLEFORMAT_INT || f.sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        f.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return refuse(2, "the picture has signed or complex samples, which are not supported");
    const bool palette = src.colour == Colour::Palette, grey = src.colour == Colour::Grey;
    const bool ownPalette = palette && (f.bits == 1 || f.bits == 2 || f.bits == 4 || f.bits == 8);
    // (Bilevel strips are left to the decoder, which reads them as these would.)
    const bool ownGrey =
        grey && ((f.samples == 2 && (f.bits == 8 || f.bits == 16)) ||
                 (f.samples == 1 && (f.bits == 2 || f.bits == 4 || (f.bits == 1 && f.tiled))));
    const bool rgb = f.photometric == PHOTOMETRIC_RGB && (f.samples == 3 || f.samples == 4);
    const bool alpha = !f.extraSamples.empty() && (f.extraSamples[0] == EXTRASAMPLE_UNASSALPHA ||
                                                   f.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA);
    const bool ownRgb = rgb && (f.bits == 8 || f.bits == 16) &&
                        ((f.samples == 4 && alpha) || (f.bits == 16 && f.planar == PLANARCONFIG_SEPARATE));
    if (palette && !ownPalette)
        return refuse(2, "palettes of " + std::to_string(f.bits) + " bits a pixel are not supported");
    if (grey && f.samples > 2) return refuse(2, "the grey picture has more samples than grey and alpha");
    if (!grey && !palette && f.samples > 4)
        return refuse(2, "the picture has " + std::to_string(f.samples) +
                             " samples a pixel; only red, green, blue and alpha are supported");
    if (!TIFFIsCODECConfigured(f.compression))
        return refuse(2, "the TIFF's compression (" + std::to_string(f.compression) + ") is not supported");
    if (!ownPalette && !ownGrey && f.bits != 1 && f.bits != 8 && f.bits != 16)
        return refuse(2, "the picture has " + bitsText + " samples; only 8 and 16 bits are supported");
    auto meta = std::make_shared<TiffMetadata>();
    if (!readMetadata(bytes, *meta))
        return refuse(2, "the file's metadata cannot be read, and a save would lose it");
    // The decoder would turn the pixels by the orientation tag, which the save keeps.
    readAsStored(bytes);
    g_decodeFaults = 0;
    if (ownPalette || ownGrey || ownRgb) {
        const int rc = ownPalette ? decodePalette(bytes, img)
                       : ownGrey  ? decodeGrey(bytes, f, img)
                                  : readSamples(bytes, f, img);
        if (rc != 0) return rc;
    } else {
        cv::Mat m = decodeQuietly(bytes, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        if (m.empty()) return refuse(1, "the picture data is damaged or uses a coding that is not supported");
        // The decoder turns 8-bit white-is-zero grey the right way up but not 16-bit.
        if (f.photometric == PHOTOMETRIC_MINISWHITE && m.depth() == CV_16U && m.channels() == 1)
            cv::subtract(cv::Scalar(65535), m, m);
        if (!fromDecoder(m, img))
            return refuse(2, "the picture has samples other than grey, red, green, blue and alpha");
    }
    if (g_decodeFaults)
        return refuse(1,
                      "the picture data is damaged or uses a coding that is not supported, and parts of it "
                      "would be lost");
    if (associatedAlpha(f) && (img.channels() == 2 || img.channels() == 4)) byAlpha(img, true);
    if (palette) {
        // The colours of the colour map: 16-bit entries to 8 bits, as libtiff does (a map of
        // 8-bit entries is taken as it is).
        const std::size_t entries = f.colormap.size() / 3;
        bool eightBit = true;
        for (uint16_t v : f.colormap) eightBit = eightBit && v < 256;
        for (std::size_t k = 0; k < entries; ++k) {
            cv::Vec4b e;
            for (int c = 0; c < 3; ++c) {
                const uint16_t v = f.colormap[c * entries + k];
                e[c] = static_cast<uchar>(eightBit ? v : v >> 8);
            }
            e[3] = 255;
            src.palette.push_back(e);
        }
        src.fileBits = f.bits;
    } else if (grey && f.samples == 1 && f.bits < 8) {
        src.fileBits = f.bits;  // kept on save while the result has only the file's grey levels
    } else {
        src.fileBits = img.depth() == CV_16U ? 16 : 8;
    }
    src.tiff = fields;
    src.tiffMeta = meta;
    return 0;
}

bool saveTiff(const cv::Mat& straight, const Source* src, std::vector<uchar>& out, std::string& note) {
    const TiffFields* f = src ? src->tiff.get() : nullptr;
    // Colours handed out straight go back multiplied by their alpha where the file had them so.
    const bool multiplied =
        f && associatedAlpha(*f) && (straight.channels() == 2 || straight.channels() == 4);
    cv::Mat img = straight;
    if (multiplied) {
        img = straight.clone();
        byAlpha(img, false);
    }
    const std::vector<uchar> none;
    const std::vector<uchar>& icc = src ? src->icc : none;
    const int bits = img.depth() == CV_16U ? 16 : 8;
    bool ok = false, done = false;
    if (f && src->colour == Colour::Palette && bits == 8 && img.channels() == 3) {
        const cv::Mat idx = paletteIndices(img, src->palette);
        if (!idx.empty()) {
            ok = encode(packed(idx, src->fileBits), img.cols, PHOTOMETRIC_PALETTE, src->fileBits, f, icc, out,
                        note);
            done = true;
        } else {
            note = "the result has colours outside the file's palette: it was saved as RGB";
        }
    }
    if (!done && f && src->colour == Colour::Grey && src->fileBits < 8 && bits == 8 && img.channels() == 1) {
        // Fewer than 8 bits were widened by 255 / (2^bits - 1) on loading; the file keeps its
        // depth (a bilevel file stays bilevel) while every sample is still one of those steps.
        const int top = (1 << src->fileBits) - 1, step = 255 / top;
        if (allStepsOf(img, step)) {
            cv::Mat low;
            img.convertTo(low, CV_8U, 1.0 / step);
            if (f->photometric == PHOTOMETRIC_MINISWHITE) cv::subtract(cv::Scalar(top), low, low);
            ok = encode(packed(low, src->fileBits), img.cols, f->photometric, src->fileBits, f, icc, out,
                        note);
            done = true;
        } else {
            note =
                src->fileBits == 1
                    ? "the result has grey levels between black and white: it was saved with 8 bits a sample"
                    : "the result has grey levels between the file's: it was saved with 8 bits a sample";
        }
    }
    if (!done && img.channels() <= 2 && f && f->photometric == PHOTOMETRIC_MINISWHITE) {
        // White-is-zero grey stays so.
        std::vector<cv::Mat> parts;
        cv::split(img, parts);
        cv::subtract(cv::Scalar(bits == 16 ? 65535 : 255), parts[0], parts[0]);
        cv::Mat inverted;
        cv::merge(parts, inverted);
        ok = encode(inverted, img.cols, PHOTOMETRIC_MINISWHITE, bits, f, icc, out, note);
        done = true;
    }
    if (!done) {
        const uint16_t photometric = img.channels() <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        ok = encode(img, img.cols, photometric, bits, f, icc, out, note);
    }
    std::string dropped;
    ok = ok && (!src || !src->tiffMeta || addMetadata(out, *src->tiffMeta, dropped));
    addNote(note, dropped);
    return ok;
}

}  // namespace nxio
