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

var MIREDS = 60;

function setupFilter() {
    var g = "Temperature adjustments";
    NX.addUIGroup(g, "Strength of the warming filter");
    slider(g, "Warmth", "0 leaves the colours alone; higher values warm the picture, lower ones cool it",
           -100, 100, 25);
}

function doFilter() {
    NX.prepareEffect("temperature");
    // 6500 K is neutral. Colour shifts follow the reciprocal of the temperature (mireds), not the
    // kelvins: equal steps of it either way cool and warm the picture about as strongly.
    var mireds = 1e6 / 6500 - MIREDS * NX.value("Temperature adjustments", "Warmth") / 100;
    NX.setValue("destTemp", 1e6 / mireds);
    NX.applyFinalEffect();
}
