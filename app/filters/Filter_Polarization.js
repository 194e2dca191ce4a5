// uses: slider.js
// Polarizer: deeper blue skies, less haze and glare and richer colours.
NX.filtername = "Filter - Polarization";
NX.provider = "Nuvex Labs";
NX.about = "Deepens blue skies, cuts haze and glare and makes colours richer.";
NX.genres = ["Filter"];
NX.effectsused = ["hlsadjust", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Polarization Adjustments";
    NX.addUIGroup(g, "Strength of the polarizer");
    slider(g, "Strength", "How strongly skies deepen and glare is cut", 0, 100, 60);
}

function doFilter() {
    var s = NX.value("Polarization Adjustments", "Strength") / 100;
    // Blues and cyans darker and richer.
    NX.prepareEffect("hlsadjust");
    NX.setValue("hueCenter", 215);
    NX.setValue("hueSigma", 45);
    NX.setValue("lumGain", -0.4 * s);
    NX.setValue("satGain", 0.6 * s);
    var sky = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(sky);
    NX.setValue("contrast", 0.15 * s);
    NX.setValue("highlight", -0.25 * s);
    NX.setValue("saturation", 0.3 * s);
    NX.applyFinalEffect();
}
