/*
 * Zeroes a whole record, then names its filter.
 */
#include "nxhostrecords.h"

#include <cstring>

void nxDefaultHostRecord(piParam* p) {
    std::memset(p, 0, sizeof(*p));
    p->filterRow = 0;
    static const char kName[] = "Bokeh - Center Focus";
    // The length excludes the NUL; nxFieldWrite adds it.
    nxFieldWrite(p->effectName, sizeof(p->effectName), kName, sizeof(kName) - 1);
}
