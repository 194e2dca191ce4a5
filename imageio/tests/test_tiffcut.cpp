// A TIFF cut short inside its metadata is refused, even where its pixels lie before the cut: the
// refusal names the block cut (EXIF with its GPS and interoperability directories, maker note,
// IPTC, XMP, ICC profile), where a load and save would drop the fields past the cut without a
// word; a whole file whose EXIF, GPS or interoperability directory lies beyond its end says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iotest.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

// A directory of a little-endian TIFF: its entries by tag, each with its value bytes, or the
// directory below it (EXIF, GPS, interoperability).
struct Dir {
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::string value;
        const Dir* below = nullptr;
    };
    std::vector<Entry> entries;
};

void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, std::size_t at, unsigned long v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
std::string le16(unsigned v) {
    std::string s(2, '\0');
    put16(s, 0, v);
    return s;
}
std::string le32(unsigned long v) {
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}

// A file as laid out: where each directory's table starts, in order, and where the last value
// placed ends (before any padding).
struct Layout {
    std::string out;
    std::vector<std::size_t> tables;
    std::size_t lastValueEnd = 0;
};

// `d` at the end of the file: its table, the values that do not fit an entry, then the
// directories below it.
std::size_t place(Layout& l, const Dir& d) {
    std::string& out = l.out;
    const std::size_t at = out.size();
    l.tables.push_back(at);
    out += le16(static_cast<unsigned>(d.entries.size())) + std::string(12 * d.entries.size() + 4, '\0');
    for (std::size_t k = 0; k < d.entries.size(); ++k) {
        const Dir::Entry& e = d.entries[k];
        const std::size_t entry = at + 2 + 12 * k;
        put16(out, entry, e.tag);
        put16(out, entry + 2, e.type);
        put32(out, entry + 4, e.count);
        if (e.below) continue;
        if (e.value.size() <= 4) {
            out.replace(entry + 8, e.value.size(), e.value);
            continue;
        }
        put32(out, entry + 8, out.size());
        out += e.value;
        l.lastValueEnd = out.size();
        out += std::string(e.value.size() % 2, '\0');
    }
    for (std::size_t k = 0; k < d.entries.size(); ++k)
        if (d.entries[k].below) {
            const std::size_t below = place(l, *d.entries[k].below);
            put32(l.out, at + 2 + 12 * k + 8, below);
        }
    return at;
}

// A 4 x 2 grey picture, its pixels before its first directory, with the entries of `block` in
// that directory (after the picture's own) and their values and directories last in the file.
Layout tiffWith(const std::vector<Dir::Entry>& block) {
    Layout l;
    l.out = std::string("II*\0", 4) + le32(16) + "\x10\x30\x50\x70\x90\xB0\xD0\xF0";
    Dir first;
    first.entries = {{256, 3, 1, le16(4)}, {257, 3, 1, le16(2)}, {258, 3, 1, le16(8)},
                     {259, 3, 1, le16(1)}, {262, 3, 1, le16(1)}, {273, 4, 1, le32(8)},
                     {277, 3, 1, le16(1)}, {278, 3, 1, le16(2)}, {279, 4, 1, le32(8)}};
    first.entries.insert(first.entries.end(), block.begin(), block.end());
    place(l, first);
    return l;
}

Dir::Entry ascii(uint16_t tag, const std::string& text) {
    return {tag, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'};
}
Dir::Entry undefined(uint16_t tag, const std::string& bytes) {
    return {tag, 7, static_cast<uint32_t>(bytes.size()), bytes};
}

const std::string kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Arbitro "
    "2.1\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
// IPTC records: the record version, then a headline.
const std::string kIptc =
    std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) + std::string("\x1C\x02\x69\x00\x0C", 5) + "Referee 2024";

// A colour profile's header (size, version 4.3, display class, RGB data, XYZ connection, the
// signature "acsp") and an empty tag table.
std::string profile() {
    std::string p(132, '\0');
    const std::string be32 = {0, 0, 0, static_cast<char>(132)};
    p.replace(0, 4, be32);
    p.replace(8, 4, std::string("\x04\x30\x00\x00", 4));
    p.replace(12, 12, "mntrRGB XYZ ");
    p.replace(36, 4, "acsp");
    return p;
}
const std::string kProfile = profile();

// Where the value of `tag` in the directory whose table starts at `table` is kept.
std::size_t valueOf(const std::string& file, std::size_t table, uint16_t tag) {
    const std::size_t count =
        static_cast<unsigned char>(file[table]) | (static_cast<unsigned char>(file[table + 1]) << 8);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t e = table + 2 + 12 * k;
        if ((static_cast<unsigned char>(file[e]) | (static_cast<unsigned char>(file[e + 1]) << 8)) == tag)
            return e + 8;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

}  // namespace

TEST(ImageLoad, ATiffCutInsideItsMetadataIsRefusedAndSaysWhichBlock) {
    Dir exif, exifWithNote, exifWithInterop, gps, interop;
    exif.entries = {ascii(36867, "2024:05:06 07:08:09"), undefined(37510, std::string(8, '\0') + "referee")};
    exifWithNote.entries = {ascii(36867, "2024:05:06 07:08:09"),
                            undefined(37500, "Arbitro maker note, 40 bytes long......")};
    interop.entries = {ascii(1, "R98"), undefined(2, "0100")};
    exifWithInterop.entries = {ascii(36867, "2024:05:06 07:08:09"), {40965, 4, 1, "", &interop}};
    const std::string latitude = le32(51) + le32(1) + le32(30) + le32(1) + le32(0) + le32(1);
    gps.entries = {{0, 1, 4, std::string("\x02\x02\x00\x00", 4)}, ascii(1, "N"), {2, 5, 3, latitude}};
    const std::string exifCut = "the file is cut short inside its EXIF block";
    struct Case {
        const char* what;
        std::vector<Dir::Entry> block;
        int table;  // the directory whose table the cut falls in (0: the first); -1: the last value
        std::string why;
    } cases[] = {
        {"EXIF, cut in its table", {{34665, 4, 1, "", &exif}}, 1, exifCut},
        {"EXIF, cut in its last value", {{34665, 4, 1, "", &exif}}, -1, exifCut},
        {"GPS, cut in its table", {{34853, 4, 1, "", &gps}}, 1, exifCut},
        {"GPS, cut in its last value", {{34853, 4, 1, "", &gps}}, -1, exifCut},
        {"interoperability, cut in its table", {{34665, 4, 1, "", &exifWithInterop}}, 2, exifCut},
        {"a maker note",
         {{34665, 4, 1, "", &exifWithNote}},
         -1,
         "the file is cut short inside its maker note"},
        {"IPTC",
         {{33723, 7, static_cast<uint32_t>(kIptc.size()), kIptc}},
         -1,
         "the file is cut short inside its IPTC block"},
        {"XMP",
         {{700, 1, static_cast<uint32_t>(kXmp.size()), kXmp}},
         -1,
         "the file is cut short inside its XMP packet"},
        {"an ICC profile", {undefined(34675, kProfile)}, -1, "the file is cut short inside its ICC profile"},
        {"another field of the first directory",
         {ascii(315, "Arbitro, referee")},
         -1,
         "the file is cut short"},
    };
    Folder d;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = tiffWith(c.block);
        const std::string& whole = l.out;
        const std::string f = d / ("c" + std::to_string(n++) + ".tif");
        writeFile(f, whole);
        ASSERT_EQ(iotest::loadRefusal(f), "loaded");
        // Past the pixels and the first directory's table.
        const std::size_t keep = c.table < 0 ? l.lastValueEnd - 1 : l.tables.at(c.table) + 8;
        ASSERT_GT(keep, l.tables[0] + 2 + 12 * (9 + c.block.size()) + 4);
        const std::string cut = whole.substr(0, keep);
        writeFile(f, cut);
        EXPECT_EQ(iotest::loadRefusal(f), c.why);
        EXPECT_EQ(bytesOf(f), cut);
    }
}

// The test images' TIFF of 81 EXIF fields and 15 GPS fields, cut where a load kept 80, 41 and 8 of
// the EXIF ones.
TEST(ImageLoad, TheTestImagesExifTiffCutShortIsRefused) {
    const std::string path = std::string(NXIO_SHARED_DIR) + "/corpus/tiff/custom_dir_EXIF_GPS.tiff";
    if (access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "the TIFF test images are not beside the source tree";
    const std::string whole = bytesOf(path);
    ASSERT_EQ(whole.size(), 2504u);
    Folder d;
    writeFile(d / "whole.tif", whole);
    EXPECT_EQ(iotest::loadRefusal(d / "whole.tif"), "loaded");
    for (const std::size_t keep : {2503, 1849, 960}) {
        SCOPED_TRACE(keep);
        const std::string f = d / ("cut" + std::to_string(keep) + ".tif");
        writeFile(f, whole.substr(0, keep));
        EXPECT_EQ(iotest::loadRefusal(f), "the file is cut short inside its EXIF block");
    }
}

// A directory wholly beyond the end of a file otherwise whole (its pointer written wrong, or the
// block taken out) lies outside the file; a file that ends just where a directory would begin,
// or in the byte before it that aligns it, is cut short there.
TEST(ImageLoad, ATiffWhoseExifBlockLiesBeyondItsEndSaysSoAndACutOneSaysItIsCut) {
    Dir exif, exifWithInterop, gps, interop;
    exif.entries = {ascii(36867, "2024:05:06 07:08:09"), undefined(37510, std::string(8, '\0') + "referee")};
    interop.entries = {ascii(1, "R98"), undefined(2, "0100")};
    exifWithInterop.entries = {ascii(36867, "2024:05:06 07:08:09"), {40965, 4, 1, "", &interop}};
    gps.entries = {{0, 1, 4, std::string("\x02\x02\x00\x00", 4)}, ascii(1, "N")};
    const std::string exifCut = "the file is cut short inside its EXIF block";
    struct Case {
        const char* what;
        std::vector<Dir::Entry> block;
        int table;         // the directory that goes: the file ends where its table began
        int pointerIn;     // the directory whose entry points at it
        uint16_t tag;      // that entry
        long long moveBy;  // where it then points: that far past the end (0: where it pointed)
        int keepLess;      // bytes cut besides
        std::string why;
    } cases[] = {
        {"EXIF taken out, its pointer past the end",
         {{34665, 4, 1, "", &exif}},
         1,
         0,
         34665,
         4096,
         0,
         "the file's EXIF block lies outside the file"},
        {"GPS taken out, its pointer past the end",
         {{34853, 4, 1, "", &gps}},
         1,
         0,
         34853,
         4096,
         0,
         "the file's GPS block lies outside the file"},
        {"interoperability taken out, its pointer past the end",
         {{34665, 4, 1, "", &exifWithInterop}},
         2,
         1,
         40965,
         1 << 20,
         0,
         "the file's interoperability block lies outside the file"},
        {"EXIF pointing at the file's end", {{34665, 4, 1, "", &exif}}, 1, 0, 34665, 0, 0, exifCut},
        {"cut where GPS begins, after a whole EXIF block",
         {{34665, 4, 1, "", &exif}, {34853, 4, 1, "", &gps}},
         2,
         0,
         34853,
         0,
         0,
         exifCut},
        {"cut in the byte that aligns the GPS block",
         {{34665, 4, 1, "", &exif}, {34853, 4, 1, "", &gps}},
         2,
         0,
         34853,
         0,
         1,
         exifCut},
    };
    Folder d;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = tiffWith(c.block);
        std::string file = l.out.substr(0, l.tables.at(c.table) - c.keepLess);
        if (c.keepLess) ASSERT_EQ(l.out[file.size()], '\0') << "not a byte that aligns";
        if (c.keepLess) ASSERT_EQ(file.size() % 2, 1u);
        if (c.moveBy) put32(file, valueOf(file, l.tables.at(c.pointerIn), c.tag), file.size() + c.moveBy);
        const std::string f = d / ("o" + std::to_string(n++) + ".tif");
        writeFile(f, file);
        EXPECT_EQ(iotest::loadRefusal(f), c.why);
        EXPECT_EQ(bytesOf(f), file);
    }
}
