// Vignette application: darkens the three colour planes of an image through an 8-bit mask.
#include <vector>

#include <opencv2/core.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "vignettegrain.h"

extern "C" NX_EXPORT int nxVignette(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p,
                                    float amount) {
    return nx::runEffect({"nxVignette"}, progress_p, [&](CProgMsg&) {
        nx::require(in_p && out_p, "nxVignette - !in_p || !out_p");
        nx::require(in_p->numPlane == 3 && nx::recordCovers(in_p, IMTYPE_16S, 3, in_p->width, in_p->height),
                    "nxVignette - in_p is not three 16-bit planes");
        nx::require(nx::maskCovers(mask_p, in_p), "nxVignette - mask_p is not an 8-bit plane covering in_p");
        // Preparing the output into the mask record would release the mask before it is read.
        nx::require(out_p != mask_p, "nxVignette - out_p == mask_p");
        NX_CHECK_RECORDS("nxVignette", out_p, (in_p, mask_p), (mask_p));
        NX_CHECK_FINITE("nxVignette", amount);
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in, mask, out;
        NXPImToMats(in_p, in);
        NXPImToMats(mask_p, mask);
        NXPImToMats(out_p, out);
        applyVignetteMask(in, mask[0], out, amount);
        return true;
    });
}
