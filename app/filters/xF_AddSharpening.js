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
    NX.setValue("sharpen", 1 + 3 * k);
    // Fine detail gains with the amount as well, so that a reduced preview shows the sharpening
    // that its own pixels are too coarse to carry.
    NX.setValue("detailBoost", 0.8 * k);
    NX.applyFinalEffect();
}
