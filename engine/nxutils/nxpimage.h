#pragma once
// Internal helpers over NXPImage records.
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// True when a record can be read as it claims: a known sample type, 1..4 planes (at least
// `minPlanes`) that are all present, a positive size, and a row step that holds a row (even
// for 16-bit samples) or is 0 for packed rows. Every record an export reads passes this first,
// so a hand-built record with a short, negative or odd step never reaches a row loop.
bool NXPImReadable(const NXPImage* r, int minPlanes = 1);
// Bytes from one row of a plane to the next: the record's step, or the packed row size when
// the step is 0. Every row loop over a record's planes steps by this.
std::ptrdiff_t NXPImRowStep(const NXPImage* r);

// Reallocates `out_p` to the geometry of `in_p`, copies origImInfo and owner, and the samples
// unless noCopy is set. Returns 1; failures are thrown as texts.
int NXPImClone(const NXPImage* in_p, NXPImage* out_p, int noCopy);
// Matrix headers over the planes (no copy, not owning).
void NXPImToMats(const NXPImage* img_p, std::vector<cv::Mat>& mats);
void MatsToNXPIm(const std::vector<cv::Mat>& mats, NXPImage* img_p);
// Releases owned planes and empties the record without freeing it.
void NXPImFree(NXPImage* img_p);
int NXPImTypeToCvDepth(int type);
int cvDepthToNXPImType(int depth);
