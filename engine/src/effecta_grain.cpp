// Synthetic film grain over a picture; its failures leave through the grain family (integer
// codes shifted by -1000).
#include <vector>

#include <opencv2/core.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "vignettegrain.h"

extern "C" {

NX_EXPORT int nxAddGrain(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int /*grainType*/,
                         float grainAmount, float grainSize) {
    return nx::runEffect({" nxAddGrain", nx::FailFamily::Grain}, progress_p, [&](CProgMsg&) {
        nx::require(in_p && out_p, "nxAddGrain - !in_p || !out_p");
        nx::require(nx::recordCovers(in_p, IMTYPE_16S, 3, in_p->width, in_p->height) && in_p->numPlane == 3,
                    "nxAddGrain - in_p->type != 16S || in_p->numPlane != 3");
        nx::require(in_p->origImInfo.dec >= 1, "nxAddGrain - in_p->origImInfo.dec < 1");
        NX_CHECK_RECORDS("nxAddGrain", out_p, (in_p), ());
        NX_CHECK_FINITE("nxAddGrain", grainAmount, grainSize);
        // Grain is made on 256-pixel tiles: a grain larger than the tile only costs time.
        grainSize = nx::clampTo(grainSize, -1.0f, 256.0f);
        NXPImClone(in_p, out_p, 0);
        if (grainAmount > 0.01f) {  // a NaN amount adds none either
            std::vector<cv::Mat> in, out;
            NXPImToMats(in_p, in);
            NXPImToMats(out_p, out);
            // Grain sizes are full-image pixels: a reduced preview gets proportionally finer grain.
            addSyntheticGrain(in, out, 0, grainAmount, grainSize / static_cast<float>(in_p->origImInfo.dec));
        }
        return true;
    });
}

}  // extern "C"
