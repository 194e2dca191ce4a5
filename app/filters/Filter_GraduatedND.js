// uses: slider.js edge.js
// Graduated neutral density: darkens the upper part of the picture (a bright sky) without
// changing its colour, fading out toward the middle.
NX.filtername = "Filter - Graduated Neutral Density";
NX.provider = "Nuvex Labs";
NX.about = "Darkens a bright sky without changing its colour, fading out toward the middle.";
NX.genres = ["Filter"];
NX.effectsused = ["naturalmask", "colortone", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Graduated N.D. Adjustments";
    NX.addUIGroup(g, "Density and extent of the darkening");
    slider(g, "Brightness", "Brightness of the whole picture, to balance the darkening", -100, 100, 0);
    slider(g, "Amount", "Density of the filter", 0, 100, 60);
    slider(g, "Transition", "How softly the darkening fades out", 0, 100, 50);
    slider(g, "Angle", "Angle of the edge of the filter", -90, 90, 0);
    NX.addParameter(g, "Effect Position", "centerselect", "Click where the darkening should end");
}

function doFilter() {
    var g = "Graduated N.D. Adjustments";
    // Full density above 10 % over the position, fading out toward it.
    var edge = NX.centerPtY() - 10 - NX.value(g, "Transition") / 4;
    var nd = edgeMask("naturalmask", NX.centerPtX(), edge, NX.value(g, "Transition"), NX.value(g, "Angle"));

    // Up to three stops at full density.
    var k = 1 - 0.875 * NX.value(g, "Amount") / 100;
    NX.prepareEffect("colortone");
    NX.useMaskOutputOf(nd);
    NX.setValue("rK", k);
    NX.setValue("gK", k);
    NX.setValue("bK", k);
    NX.setValue("rC", 0);
    NX.setValue("gC", 0);
    NX.setValue("bC", 0);
    NX.setValue("ctUseMask", 1);
    var dark = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(dark);
    NX.setValue("brightness", NX.value(g, "Brightness") / 100);
    NX.applyFinalEffect();
}
