#pragma once
// Result codes the mask code throws besides int codes and texts.
namespace NxBase {
enum NXRC {
    NXRC_OK = 1,             // also thrown when a float copy of a colour plane cannot be made
    NXRC_FILTER_FAILED = 6,  // an image filter refused its region (narrower or lower than 3)
    NXRC_IMAGE_FAILED = 9,   // a work image could not be created
    NXRC_PRODUCT_TOO_SMALL = 10,
    NXRC_TRANSPOSE_FAILED = 11  // a sparse transpose refused its dimensions
};
}  // namespace NxBase
