// uses: slider.js
// Edge sharpening.
NX.filtername = "xF Add Sharpening";
NX.provider = "Nuvex Labs";
NX.about = "Sharpens edges and fine detail.";
NX.genres = ["xF"];
NX.effectsused = ["refocus"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Sharpening Adjustments";
    NX.addUIGroup(g, "Strength and radius of the sharpening");
    slider(g, "Sharpen Amount", "How strongly edges are sharpened", 0, 100, 55);
    NX.addParameter(g, "Sharpen Radius", "slider", "Size of the detail that is sharpened");
    NX.setParameter(g, "Sharpen Radius", 0.5, 5, 2.5, "%3.1f");
}

function doFilter() {
    var g = "Sharpening Adjustments";
    NX.prepareEffect("refocus");
    NX.setValue("radius", NX.value(g, "Sharpen Radius"));
    var k = NX.value(g, "Sharpen Amount") / 100;
    // Most of the gain goes to edge transitions, where it steepens without overshoot; the base
    // gain, which lifts grain and JPEG block steps as much as edges, stays small. Local ranges
    // below the threshold (about 8 levels) count as texture rather than edge. The radius is in
    // full-size pixels and the engine scales it to the preview, so the preview shows the same
    // sharpening reduced.
    NX.setValue("sharpen", 1 + 0.6 * k);
    NX.setValue("edge", 16 * k);
    NX.setValue("threshold", 0.03);
    NX.applyFinalEffect();
}
