// uses: slider.js
// Warming filter: shifts the white balance toward a warmer colour temperature, like an amber
// warming filter on the lens.
NX.filtername = "Filter - Warmth";
NX.provider = "Nuvex Labs";
NX.about = "Warms the picture like an amber warming filter.";
NX.genres = ["Filter"];
NX.effectsused = ["temperature"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Temperature adjustments";
    NX.addUIGroup(g, "Strength of the warming filter");
    slider(g, "Warmth", "0 leaves the colours alone; higher values warm the picture, lower ones cool it",
           -100, 100, 25);
}

function doFilter() {
    NX.prepareEffect("temperature");
    // 6500 K is neutral; each step of warmth adds 30 K.
    NX.setValue("destTemp", 6500 + 30 * NX.value("Temperature adjustments", "Warmth"));
    NX.applyFinalEffect();
}
