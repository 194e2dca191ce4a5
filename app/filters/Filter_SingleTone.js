// uses: slider.js tone.js casts.js
// Single tone: one colour cast over the whole picture, as a coloured filter on the lens gives.
NX.filtername = "Filter - Single Tone";
NX.provider = "Nuvex Labs";
NX.about = "One colour cast over the whole picture.";
NX.genres = ["Filter"];
NX.effectsused = ["colortone", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

var DEFAULTS = [0, 25, 10, 0, 45, 0];

function setupFilter() {
    var c = "Color Tone Adjustments";
    NX.addUIGroup(c, "The colour cast");
    castSliders(c, "", DEFAULTS);
    imageAdjustments(0, 10, -20);
}

function doFilter() {
    var c = "Color Tone Adjustments", a = "Image Adjustments";
    NX.prepareEffect("colortone");
    setCasts(c, "");
    var tinted = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(tinted);
    setTone(a);
    NX.applyFinalEffect();
}
