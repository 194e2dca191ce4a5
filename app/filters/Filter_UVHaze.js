// uses: slider.js
// UV haze filter: cuts the blue haze of distant scenes, bringing back contrast and colour.
NX.filtername = "Filter - UV Haze";
NX.provider = "Nuvex Labs";
NX.about = "Cuts blue haze and brings back contrast and colour.";
NX.genres = ["Filter"];
NX.effectsused = ["temperature", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "UV Haze Adjustments";
    NX.addUIGroup(g, "Strength of the filter");
    slider(g, "Strength", "How much haze is cut", 0, 100, 60);
}

function doFilter() {
    var s = NX.value("UV Haze Adjustments", "Strength") / 100;
    // Haze is bluish and flat: a slightly warmer balance takes the blue out, then contrast,
    // deeper shadows and colour come back.
    NX.prepareEffect("temperature");
    NX.setValue("destTemp", 6500 + 900 * s);
    var warm = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(warm);
    NX.setValue("contrast", 0.2 * s);
    NX.setValue("shadow", -0.15 * s);
    NX.setValue("saturation", 0.08 * s);
    NX.setValue("saturationBoost", 0.08 * s);
    NX.applyFinalEffect();
}
