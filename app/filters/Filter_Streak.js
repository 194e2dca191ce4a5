// Streak filter: streaks of motion across the picture outside a sharp area round the chosen
// centre.
NX.filtername = "Filter - Streak";
NX.provider = "Nuvex Labs";
NX.about = "Motion streaks across the picture outside a sharp area.";
NX.genres = ["Filter"];
NX.effectsused = ["motionblur", "naturalmask", "blend"];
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
    var g = "Streak Filter Adjustments";
    NX.addUIGroup(g, "Length and direction of the streaks and the sharp area");
    slider(g, "Motion Amount", "Length of the streaks", 0, 100, 40);
    slider(g, "Motion Angle", "Direction of the streaks in degrees", 0, 180, 0);
    slider(g, "Focus Width", "Width of the sharp area", 0, 100, 30);
    slider(g, "Focus Height", "Height of the sharp area", 0, 100, 30);
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the sharp area");
}

function doFilter() {
    var g = "Streak Filter Adjustments";
    NX.prepareEffect("motionblur");
    NX.setValue("motionType", 3);
    NX.setValue("motionLevel", NX.value(g, "Motion Amount"));
    NX.setValue("motionAngle", NX.value(g, "Motion Angle"));
    var streaked = NX.applyEffect();

    NX.prepareEffect("naturalmask");
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    var sw = spotSize(NX.value(g, "Focus Width")), sh = spotSize(NX.value(g, "Focus Height"));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, 0.01 + 0.3 * (1 - Math.max(sw, sh)));
    var sharp = NX.applyEffect();

    // The original where the mask is high, the streaks elsewhere.
    NX.prepareEffect("blend");
    NX.useSteps([0, streaked]);
    NX.useMaskOutputOf(sharp);
    NX.applyFinalEffect();
}
