#pragma once
// Internal helpers over NXPImage records.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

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
