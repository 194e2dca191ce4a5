// uses: slider.js tone.js edge.js casts.js
// Dual tone: one colour cast over the upper region and another over the lower one, blended
// across a soft border, as two half-tinted filters stacked on the lens give.
NX.filtername = "Filter - Dual Tone";
NX.provider = "Nuvex Labs";
NX.about = "Two colour casts, one for the upper and one for the lower part of the picture.";
NX.genres = ["Filter"];
NX.effectsused = ["colortone", "colortone", "naturalmask", "blend", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    regionGroup("Transition Adjustments", 50);
    castGroup("Region A Adjustments", "A", [0, 0, 20, 0, 0, 45]);
    castGroup("Region B Adjustments", "B", [0, 30, 0, 0, 45, 0]);
    imageAdjustments(0, 10, 0);
}

function doFilter() {
    var t = "Transition Adjustments", a = "Image Adjustments";
    var blended = castRegions(0, t, "Region A Adjustments", "Region B Adjustments");

    NX.prepareEffect("adjustment");
    NX.useOutputOf(blended);
    setTone(a);
    NX.applyFinalEffect();
}
