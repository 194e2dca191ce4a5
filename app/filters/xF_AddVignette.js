// uses: slider.js vignette.js
// Vignette: darkened corners round a lighter middle.
NX.filtername = "xF Add Vignette";
NX.provider = "Nuvex Labs";
NX.about = "Darkens the corners of the picture.";
NX.genres = ["xF"];
NX.effectsused = ["vignette", "adjustment", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Vignette";
    NX.addUIGroup(g, "Strength and shape of the vignette");
    slider(g, "Vignette Strength", "How dark the corners become", 0, 100, 50);
    slider(g, "Size", "Size of the middle the vignette leaves alone", 0, 100, 60);
    slider(g, "Transition", "Softness of the vignette edge", 0, 100, 50);
}

function doFilter() {
    var g = "Vignette";
    var shape = vignetteShape(NX.value(g, "Size"), NX.value(g, "Transition"));

    // The corners lose a share of their light, as a lens darkens them, rather than a fixed
    // amount that would turn their shadows black.
    NX.prepareEffect("adjustment");
    NX.setValue("bLinearBC", 1);
    NX.setValue("brightness", 1 - 0.8 * NX.value(g, "Vignette Strength") / 100);
    NX.setValue("contrast", 0);
    var dark = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([0, dark]);
    NX.useMaskOutputOf(shape);
    NX.applyFinalEffect();
}
