// Shared by the filter scripts that name it in their "// uses:" line; the build writes it into
// each of them (see app/filter/tools/nxscramble.cpp).

// A slider from min to max with its default, shown as a whole number.
function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}
