// uses: slider.js
// Film grain.
NX.filtername = "xF Add Grain";
NX.provider = "Nuvex Labs";
NX.about = "Film grain of a chosen amount and size.";
NX.genres = ["xF"];
NX.effectsused = ["grain"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Grain Adjustments";
    NX.addUIGroup(g, "Amount and size of the grain");
    slider(g, "Grain Amount", "How strong the grain is", 0, 100, 40);
    slider(g, "Grain Size", "Size of the grain", 0, 100, 30);
}

function doFilter() {
    var g = "Grain Adjustments";
    NX.prepareEffect("grain");
    NX.setValue("grainAmount", NX.value(g, "Grain Amount") / 100);
    NX.setValue("grainSize", NX.value(g, "Grain Size") / 25);
    NX.applyFinalEffect();
}
