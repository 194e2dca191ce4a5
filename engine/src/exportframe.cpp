/*
 * Sorts the exception in flight by type, then by family, to choose a trace line and a result code.
 * It rethrows the exception inside its own try block, so the export frames need only a catch-all
 * that calls it.
 */
#include "exportframe.h"

#include <opencv2/core.hpp>

namespace nx {

int traceCaughtFailure(FailFamily family, const char* name) {
    imgGuardDamage().store(0);
    const char* n = name ? name : "";
    try {
        // Needs an exception being handled; without one, a bare throw ends the program.
        throw;
    } catch (const cv::Exception& e) {
        const bool oom = e.code == cv::Error::StsNoMem;
        switch (family) {
            case FailFamily::Standard:
                if (oom)
                    traceAppend("insufficient memory\n");
                else
                    traceAppendf("NXC Error Code-v %d\n", e.code + 3);
                break;
            case FailFamily::LensBlur:
                if (oom)
                    traceAppend("nxLensblur-insufficient memory\n");
                else
                    traceAppendf("nxLensblur-v %d\n", e.code + 3);
                break;
            case FailFamily::Nerr:
                if (oom)
                    traceAppendf("%s NERR - OCV: not enough memory\n", n);
                else
                    traceAppendf("%s NERR - OCV Error: %d\n", n, e.code + 3);
                break;
            case FailFamily::Grain:
                traceAppend("insufficient memory");
                break;
            // Returns at once, skipping the common failure code below.
            case FailFamily::Conversion: return -1000;
        }
        return NXRC_FAILED;
    } catch (const char* t) {
        // Grain and Conversion share the plain form here: the text is traced as thrown.
        if (family == FailFamily::Nerr)
            traceAppendf("%s NERR -(char*): %s\n", n, t);
        else
            traceAppend(t);
        return NXRC_FAILED;
    } catch (int e) {
        switch (family) {
            case FailFamily::Standard: traceAppendf("NX Error Code-i %d\n", e); break;
            case FailFamily::LensBlur: traceAppendf("nxLensblur-i %d\n", e); break;
            case FailFamily::Nerr: traceAppendf("%s NERR -(int): %d\n", n, e); break;
            case FailFamily::Grain:
            // Both families carry the number in the result: 102 becomes -898.
            case FailFamily::Conversion: return e - 1000;
        }
        return NXRC_FAILED;
    } catch (...) {
        // A std::bad_alloc ends here too, so it gets no out-of-memory wording.
        switch (family) {
            case FailFamily::Standard: traceAppend("NX Error Code-u"); break;
            case FailFamily::LensBlur: traceAppend("nxLensblur-u"); break;
            case FailFamily::Nerr: traceAppendf("%s NERR - (...)\n", n); break;
            case FailFamily::Grain:
            case FailFamily::Conversion: return -1000;
        }
        return NXRC_FAILED;
    }
}

}  // namespace nx
