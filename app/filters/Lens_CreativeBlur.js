// uses: slider.js focus.js
// Creative blur: a small sharp spot round the chosen centre with a soft, creamy blur around it,
// as a selective-focus lens gives.
NX.filtername = "Lens - Creative Blur";
NX.provider = "Nuvex Labs";
NX.about = "A sharp spot round the chosen centre inside a soft, creamy blur.";
NX.genres = ["Lens"];
NX.effectsused = ["customblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Creative Blur Adjustments";
    NX.addUIGroup(g, "Strength of the blur and size of the sharp spot");
    slider(g, "Blur Amount", "Strength of the blur", 0, 100, 60);
    slider(g, "Focus Width", "Width of the sharp spot", 0, 100, 25);
    slider(g, "Focus Height", "Height of the sharp spot", 0, 100, 25);
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the sharp spot");
}

function doFilter() {
    var g = "Creative Blur Adjustments";
    NX.prepareEffect("customblur");
    NX.setValue("apertureShape", 0);
    NX.setValue("bladeCurvature", 0);
    NX.setValue("creamy", 0.6);
    NX.setValue("chromaticAberration", 0);
    var sw = spotSize(NX.value(g, "Focus Width")), sh = spotSize(NX.value(g, "Focus Height"));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, 0.01 + 0.35 * (1 - Math.max(sw, sh)));
    NX.setValue("natBlurAmount", NX.value(g, "Blur Amount") / 100);
    NX.setValue("natHiBoost", 0);
    NX.applyFinalEffect();
}
