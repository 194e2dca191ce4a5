#pragma once
// Numbers of two and four bytes in files: big-endian, or in a TIFF structure's byte order
// (little-endian when `le`, "II").
namespace nxio {

inline unsigned be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
inline unsigned long be32(const unsigned char* p) {
    return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline unsigned tiff16(const unsigned char* p, bool le) { return le ? p[0] | (p[1] << 8) : be16(p); }
inline unsigned long tiff32(const unsigned char* p, bool le) {
    return le ? p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24) : be32(p);
}

}  // namespace nxio
