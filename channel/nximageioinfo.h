#pragma once
// What passes between a stand-alone run and the image input/output module "nxImageIO".
// The module fills the record on load and owns the buffers; the program writes its result into
// the same pixel buffer before the save.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ImageIOInfo {
    unsigned char* pixels8;    // bitsPerSample 8: 3 bytes a pixel, channels in plane order
    unsigned short* pixels16;  // otherwise: 3 samples of 16 bits a pixel (0..65535)
    int rowBytes;              // bytes per row of the buffer in use
    int width;
    int height;
    unsigned char* iccProfile;  // the image's ICC profile, or null
    int iccSize;                // 0 or less: no profile
    int bitsPerSample;          // 8 selects pixels8, anything else pixels16
} ImageIOInfo;

// 0 loaded, anything else failed; may throw a constant text.
typedef int (*NXImageLoadFn)(const char* path, ImageIOInfo* info, char** argv, int flags);
// 0 saved, anything else failed; may throw a constant text.
typedef int (*NXImageSaveFn)(const char* path, ImageIOInfo* info, int flags);

#ifdef __cplusplus
}
#endif
