// Pinhole camera: soft everywhere but the middle, with the deep fall-off of light of a
// lensless camera.
NX.filtername = "Camera - Pinhole";
NX.provider = "Nuvex Labs";
NX.about = "Soft, darkened corners and a gentle blur, as a pinhole camera gives.";
NX.genres = ["Camera"];
NX.effectsused = ["customblur", "naturalmask", "maskadjust", "colorblend"];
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
    var g = "Pinhole Adjustments";
    NX.addUIGroup(g, "Shape and strength of the pinhole look");
    slider(g, "Effect Width", "Width of the bright middle", 50);
    slider(g, "Effect Height", "Height of the bright middle", 50);
    slider(g, "Strength", "How dark the corners become", 60);
    slider(g, "Transition", "Softness of the fall-off toward the corners", 60);
    slider(g, "Blur Amount", "Softness of the picture away from the middle", 30);
}

function ellipse(g) {
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", 50);
    NX.setValue("natCenterCol", 50);
    var sw = spotSize(NX.value(g, "Effect Width")), sh = spotSize(NX.value(g, "Effect Height"));
    setSpot(50, 50, sw, sh, (0.02 + 0.48 * NX.value(g, "Transition") / 100) * (1 - Math.max(sw, sh)));
}

function doFilter() {
    var g = "Pinhole Adjustments";
    NX.prepareEffect("customblur");
    ellipse(g);
    NX.setValue("apertureShape", 0);
    NX.setValue("creamy", 0.5);
    NX.setValue("natBlurAmount", NX.value(g, "Blur Amount") / 100);
    NX.setValue("natHiBoost", 0);
    var soft = NX.applyEffect();

    NX.prepareEffect("naturalmask");
    ellipse(g);
    var light = NX.applyEffect();

    // How much of the picture stays: all of it in the middle, less where the light falls off.
    // At full strength the corners keep a little of their light.
    var k = 0.85 * NX.value(g, "Strength") / 100;
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(light);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(127 - 127 * k));
    var shade = NX.applyEffect();

    NX.prepareEffect("colorblend");
    NX.useOutputOf(soft);
    NX.useMaskOutputOf(shade);
    NX.setValue("rValue", 600);
    NX.setValue("gValue", 500);
    NX.setValue("bValue", 400);
    NX.applyFinalEffect();
}
