#pragma once
// Records shared by the engine, the effect plug-in and the program. Plain C layout: they
// cross the library boundary by pointer.

#ifdef __cplusplus
extern "C" {
#endif

// Image type codes.
enum {
    IMTYPE_8U = 65,
    IMTYPE_G8BU = 65,
    IMTYPE_16S = 66,
    IMTYPE_QIMAGE_8UC1 = 67,
    IMTYPE_QIMAGE_8UBGRA = 68
};

// Engine result codes.
enum { NXRC_OK = 1, NXRC_STOPPED = 0, NXRC_FAILED = -6 };

// Allocation flags of NXPImage.
enum { NXP_FLAG_ALIGNED = 1, NXP_FLAG_MALLOC = 2 };

// Where an image lies in the full-size source image.
typedef struct NXROI {
    int dec;     // source pixels per image pixel along each axis (1 = full size)
    int x, y;    // origin in source pixels
    int width;   // full-size source width
    int height;  // full-size source height
} NXROI;

typedef struct NXPImage {
    int type;      // IMTYPE_8U or IMTYPE_16S
    int numPlane;  // 0..4
    void* plane[4];
    int step;  // bytes per row, shared by all planes
    int width;
    int height;
    struct NXPImage* owner;
    NXROI origImInfo;
    int flags;  // NXP_FLAG_ALIGNED, NXP_FLAG_MALLOC or 0 (planes not owned)
} NXPImage;

typedef int (*NXProgressCallback)(int current, int total, void* context);

typedef struct NXProgress {
    int portion;  // share of the range one engine call may consume
    int total;    // end of the whole range
    NXProgressCallback callback;
    void* context;
    int current;  // advanced by the engine
} NXProgress;

// A QImage pixel buffer the engine fills.
typedef struct NXQtImage {
    unsigned char* bits;
    int bytesPerLine;
    int width;
    int height;
    int qImType;  // IMTYPE_QIMAGE_8UC1 or IMTYPE_QIMAGE_8UBGRA
} NXQtImage;

// Colour profiles for the display conversion; the caller owns the bytes.
typedef struct NXICCInfo {
    const unsigned char* srcProfile;
    int srcProfileSize;
    const unsigned char* dstProfile;
    int dstProfileSize;
} NXICCInfo;

// The record the program fills for the mask computations.
typedef struct NXMaskParam {
    unsigned char* image;  // colour image, 4 bytes a pixel (blue, green, red, unused)
    int imageStride;
    unsigned char* trimap;  // trimap in, alpha out
    int trimapStride;
    unsigned char* image2;  // second colour image (foreground recovery writes here)
    int image2Stride;
    unsigned char* brush;  // saved trimap: bytes with bit 0 set were fixed by a stroke
    int brushStride;
    int imgW, imgH;
    int roiX, roiY, roiW, roiH;  // grown by the engine and written back
    int refineBorder;
    unsigned char recoverFg;
    NXProgressCallback progressCallback;
    void* progressUser;
    const unsigned char* fgColor;  // three bytes red, green, blue
    const unsigned char* bgColor;
    void* grabCutContext;
    int grabCutW, grabCutH, grabCutX, grabCutY;
    int mergeMode;
} NXMaskParam;

// Host pixel-type codes of NXPSImage: interleaved 1 (RGB 8-bit), 3 (RGB 16-bit), 5 and 6 (one
// leading extra sample, then RGB, 8- and 16-bit), 7 and 8 (grey); planar 16 and 32 (grey), 17,
// 18, 33 and 34 (R, G, B planes). 16-bit host samples are unsigned, 32768 is full intensity.
enum {
    PS_RGB8 = 1,
    PS_RGB16 = 3,
    PS_XRGB8 = 5,
    PS_XRGB16 = 6,
    PS_GRAY8 = 7,
    PS_GRAY16 = 8,
    PS_PLANAR_GRAY8 = 16,
    PS_PLANAR_RGB8 = 17,
    PS_PLANAR_RGB8B = 18,
    PS_PLANAR_GRAY16 = 32,
    PS_PLANAR_RGB16 = 33,
    PS_PLANAR_RGB16B = 34
};

// A caller's pixel buffer that the engine reads (and some operations write) in place. `data` is
// either row 0 of one buffer or a table of three plane pointers R, G, B; the operation decides.
typedef struct NXPSImage {
    int type;
    void* data;
    int step;  // bytes per row (every plane with a plane table)
    int width;
    int height;
} NXPSImage;

// Trimap and alpha byte convention.
enum { NX_TRIMAP_KEEP = 255, NX_TRIMAP_CUT = 1, NX_TRIMAP_COMPUTE = 126 };

#ifdef __cplusplus
}
#endif
