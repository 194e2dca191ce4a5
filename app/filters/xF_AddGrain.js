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
    NX.addParameter(g, "Grain Amount", "slider", "How strong the grain is");
    NX.setParameter(g, "Grain Amount", 0, 100, 40, "%3.0f");
    NX.addParameter(g, "Grain Size", "slider", "Size of the grain");
    NX.setParameter(g, "Grain Size", 0, 100, 30, "%3.0f");
}

function doFilter() {
    var g = "Grain Adjustments";
    NX.prepareEffect("grain");
    NX.setValue("grainAmount", NX.value(g, "Grain Amount") / 100);
    NX.setValue("grainSize", NX.value(g, "Grain Size") / 25);
    NX.applyFinalEffect();
}
