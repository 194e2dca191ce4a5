// Creative blur: a small sharp spot round the chosen centre with a soft, creamy blur around it,
// as a selective-focus lens gives.
NX.filtername = "Lens - Creative Blur";
NX.provider = "Nuvex Labs";
NX.about = "A sharp spot round the chosen centre inside a soft, creamy blur.";
NX.genres = ["Lens"];
NX.effectsused = ["customblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

function slider(g, name, tip, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, 0, 100, def, "%3.0f");
}

// The natural mask's width, height and feather for a sharp ellipse about (x, y) percent of
// half-axes sw and sh (fractions of half the picture's diagonal) that falls off over t beyond its
// edge. The mask measures distances against the farthest corner, so an ellipse away from the
// middle is scaled back to keep its size; it scales them by the width as well, hence the root.
function setSpot(x, y, sw, sh, t) {
    var dx = Math.max(x, 100 - x), dy = Math.max(y, 100 - y);
    var reach = Math.sqrt(dx * dx + dy * dy) / Math.sqrt(5000);
    sw /= reach;
    sh /= reach;
    t /= reach;
    var w = Math.sqrt(sw + t);
    NX.setValue("natWidth", w);
    NX.setValue("natHeight", sh * w / sw);
    NX.setValue("natFeather", t / w);
}

// A focus slider (0 to 100) as a half-axis: from a small spot to most of the picture, the
// corners still outside it.
function spotSize(v) {
    return 0.03 + 0.72 * v / 100;
}

function setupFilter() {
    var g = "Creative Blur Adjustments";
    NX.addUIGroup(g, "Strength of the blur and size of the sharp spot");
    slider(g, "Blur Amount", "Strength of the blur", 60);
    slider(g, "Focus Width", "Width of the sharp spot", 25);
    slider(g, "Focus Height", "Height of the sharp spot", 25);
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the sharp spot");
}

function doFilter() {
    var g = "Creative Blur Adjustments";
    NX.prepareEffect("customblur");
    NX.setValue("apertureShape", 0);
    NX.setValue("bladeCurvature", 0);
    NX.setValue("creamy", 0.6);
    NX.setValue("chromaticAberration", 0);
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    var sw = spotSize(NX.value(g, "Focus Width")), sh = spotSize(NX.value(g, "Focus Height"));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, 0.01 + 0.35 * (1 - Math.max(sw, sh)));
    NX.setValue("natBlurAmount", NX.value(g, "Blur Amount") / 100);
    NX.setValue("natHiBoost", 0);
    NX.applyFinalEffect();
}
