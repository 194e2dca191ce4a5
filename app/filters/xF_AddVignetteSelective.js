// Selective vignette: tones and tints everything outside an ellipse round the chosen centre.
NX.filtername = "xF Add Vignette - Selective";
NX.provider = "Nuvex Labs";
NX.about = "A vignette of a chosen colour and tone round an ellipse at the chosen centre.";
NX.genres = ["xF"];
NX.effectsused = ["naturalmask", "maskadjust", "maskadjust", "adjustment", "colorblend", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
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
    var p = "Placement Adjustments";
    NX.addUIGroup(p, "The area the vignette leaves alone");
    slider(p, "Focus Width", "Width of the area left alone", 0, 100, 40);
    slider(p, "Focus Height", "Height of the area left alone", 0, 100, 40);
    NX.addParameter(p, "Effect Center", "centerselect", "Click to place the area left alone");
    var t = "Tonal Adjustment";
    NX.addUIGroup(t, "Colour and tone of the vignette");
    NX.addParameter(t, "Tool", "colorpicker", "Colour of the vignette");
    NX.setParameter(t, "Tool", 0, 0, 0, "");
    slider(t, "Vignette Strength", "How strongly the vignette takes its colour", 0, 100, 40);
    slider(t, "Transition", "Softness of the vignette edge", 0, 100, 50);
    slider(t, "Contrast", "Contrast inside the vignette", -100, 100, 10);
    slider(t, "Brightness", "Brightness inside the vignette", -100, 100, -20);
    slider(t, "Opacity", "How much of the vignette is shown", 0, 100, 100);
}

// The focus mask inverted (255 far from the area) and scaled by k.
function outside(mask, k) {
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(mask);
    NX.setValue("maContrast", -k);
    NX.setValue("maBrightness", Math.floor(127 * k - 128));
    return NX.applyEffect();
}

function doFilter() {
    var p = "Placement Adjustments", t = "Tonal Adjustment";
    NX.prepareEffect("naturalmask");
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    var sw = spotSize(NX.value(p, "Focus Width")), sh = spotSize(NX.value(p, "Focus Height"));
    var fall = (0.02 + 0.48 * NX.value(t, "Transition") / 100) * (1 - Math.max(sw, sh));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, fall);
    var focus = NX.applyEffect();
    // How much of the toned picture stays under the colour; even at full strength a little of it
    // shows through.
    var k = 0.85 * NX.value(t, "Vignette Strength") / 100;
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(focus);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(127 - 127 * k));
    var colourMask = NX.applyEffect();
    var showMask = outside(focus, NX.value(t, "Opacity") / 100);

    NX.prepareEffect("adjustment");
    NX.setValue("contrast", NX.value(t, "Contrast") / 100);
    NX.setValue("brightness", NX.value(t, "Brightness") / 100);
    var toned = NX.applyEffect();

    NX.prepareEffect("colorblend");
    NX.useOutputOf(toned);
    NX.useMaskOutputOf(colourMask);
    NX.setValue("rValue", NX.colorValue(t, "red", "Tool"));
    NX.setValue("gValue", NX.colorValue(t, "green", "Tool"));
    NX.setValue("bValue", NX.colorValue(t, "blue", "Tool"));
    var tinted = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([tinted, 0]);
    NX.useMaskOutputOf(showMask);
    NX.applyFinalEffect();
}
