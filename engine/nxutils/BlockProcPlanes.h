#pragma once
// Plane tile drivers: a kernel walks an image as sets of float planes (samples / 256 or
// / 32768), tile by tile with S-shaped overlap blends, between interleaved host images (codes
// 1 and 3) and the engine's signed 16-bit planes (32768 = 1.0). Caller protocol:
//   init(...); while (GIMG<float>** b = p.getABlock()) { process; p.setBlock(); }
// Bands are assembled in guarded strips that may come from the caller's allocator pair.
// init throws a text for plane counts outside the slot arrays or below the colour blocks, and
// for walks that could not advance (overlap outside [0, 1)).
#include "TileWalk.h"

// Host image in, numOut (3..6) planes out; blocks 0..2 arrive filled with R, G, B, blocks 3 and
// up unfilled, and every block goes to its output plane.
class CBlockProcC3Pn : public CTileWalk {
public:
    CBlockProcC3Pn();
    int init(int pixType, const unsigned char* src, int srcStep, int numOut, short* const* outPlanes,
             int outStep, int width, int height, int tileW, int tileH, float overlap, NxAllocFn alloc,
             NxFreeFn free, void* userData);
    GIMG<float>** getABlock();  // null at the end or for a pixel type other than 1 and 3
    int setBlock();             // 1 merged, 0 out of order

    int m_pixType;
    const unsigned char* m_src;
    int m_numOut;
    short* m_outPlanes[6];
    int m_srcStep, m_outStep;
};

// numIn (0..6) planes in, numOut (1..6) planes out: blocks 0..numIn-1 are read, blocks
// numIn..numIn+numOut-1 written by the caller.
class CBlockProcPmPn : public CTileWalk {
public:
    CBlockProcPmPn();
    int init(int numIn, const short* const* inPlanes, int inStep, int numOut, short* const* outPlanes,
             int outStep, int width, int height, int tileW, int tileH, float overlap, NxAllocFn alloc,
             NxFreeFn free, void* userData);
    GIMG<float>** getABlock();
    int setBlock();

    int m_numIn;
    const short* m_inPlanes[6];
    int m_numOut;
    short* m_outPlanes[6];
    int m_inStep, m_outStep;
};

// numIn (3..6) planes in, blocks 0..2 written to a host image of code 1 or 3.
class CBlockProcPnC3 : public CTileWalk {
public:
    CBlockProcPnC3();
    int init(int numIn, const short* const* inPlanes, int inStep, int pixType, unsigned char* dst,
             int dstStep, int width, int height, int tileW, int tileH, float overlap, NxAllocFn alloc,
             NxFreeFn free, void* userData);
    GIMG<float>** getABlock();
    int setBlock();  // also 0 for a pixel type other than 1 and 3

    int m_pixType;
    int m_numIn;
    const short* m_inPlanes[6];
    unsigned char* m_dst;
    int m_inStep, m_dstStep;
};

// Host image (code 1 or 3) in, host image of the same size and code out; the tile reaches the
// caller as one IMG3<float> block or three GIMG<float> planes (fixed at construction).
class CBlockProcC3P3 : public CTileWalk {
public:
    explicit CBlockProcC3P3(bool planar);
    ~CBlockProcC3P3() noexcept(false) override;
    int init(int pixType, const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int width,
             int height, int tileW, int tileH, float overlap, NxAllocFn alloc, NxFreeFn free, void* userData);
    IMG3<float>* getABlockC3();   // null in the planar form, at the end, or for another code
    GIMG<float>** getABlockP3();  // null in the interleaved form, at the end, or for another code
    int setBlock();

    bool m_planar;
    int m_pixType;
    const unsigned char* m_src;
    unsigned char* m_dst;
    int m_srcStep, m_dstStep;
    IMG3<float>* m_block;
};
