// Center focus bokeh: a sharp ellipse round the chosen centre melting into a lens blur through
// the chosen aperture.
NX.filtername = "Bokeh - Center Focus";
NX.provider = "Nuvex Labs";
NX.about = "Keeps an ellipse round the centre sharp and blurs the rest through a lens aperture.";
NX.genres = ["Bokeh"];
NX.effectsused = ["customblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

var SHAPES = ["Circle", "Triangle", "Square", "Pentagon", "Hexagon", "Heptagon", "Octagon"];
var BLADES = [0, 3, 4, 5, 6, 7, 8];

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
    var g = "Bokeh Adjustments";
    NX.addUIGroup(g, "Where the picture stays sharp and how strong the blur is");
    NX.addParameter(g, "Effect Center", "centerselect", "Click to pick the centre of the sharp area");
    NX.addParameter(g, "Blur Amount", "slider", "Strength of the blur outside the sharp area");
    NX.setParameter(g, "Blur Amount", 0, 100, 60, "%3.0f");
    NX.addParameter(g, "Focus Width", "slider", "Width of the sharp area");
    NX.setParameter(g, "Focus Width", 0, 100, 40, "%3.0f");
    NX.addParameter(g, "Focus Height", "slider", "Height of the sharp area");
    NX.setParameter(g, "Focus Height", 0, 100, 40, "%3.0f");
    NX.addParameter(g, "Transition", "slider", "Softness of the change from sharp to blurred");
    NX.setParameter(g, "Transition", 0, 100, 40, "%3.0f");

    var l = "Lens Characteristics";
    NX.addUIGroup(l, "Shape and character of the lens aperture");
    NX.addParameter(l, "Aperture Shape", "list", "Number of aperture blades");
    NX.setParameter(l, "Aperture Shape", SHAPES, "Hexagon", "combobox");
    NX.addParameter(l, "Blade Curvature", "slider", "Curvature of the aperture blades");
    NX.setParameter(l, "Blade Curvature", -100, 100, -20, "%3.0f");
    NX.addParameter(l, "Rotation", "slider", "Rotation of the aperture in degrees");
    NX.setParameter(l, "Rotation", 0, 180, 30, "%3.0f");
    NX.addParameter(l, "Creamy", "slider", "Negative: bright-rimmed discs; positive: soft creamy discs");
    NX.setParameter(l, "Creamy", -100, 100, 0, "%3.0f");
    NX.addParameter(l, "Highlight Boost", "slider", "Brightens small highlights into bokeh discs");
    NX.setParameter(l, "Highlight Boost", 0, 100, 60, "%3.0f");
    NX.addParameter(l, "Highlight Threshold", "slider", "Brightness from which highlights are boosted");
    NX.setParameter(l, "Highlight Threshold", 97, 100, 97, "%3.0f");
    NX.addParameter(l, "Chromatic Aberration", "slider", "Colour fringes at the edges of the discs");
    NX.setParameter(l, "Chromatic Aberration", 0, 100, 0, "%3.0f");
    NX.addParameter(l, "Aperture", "visualfeedback", "The aperture in use");
}

function setAperture(l) {
    var i = SHAPES.indexOf(NX.choice(l, "Aperture Shape"));
    NX.setValue("apertureShape", BLADES[i < 0 ? 4 : i]);
    NX.setValue("bladeCurvature", NX.value(l, "Blade Curvature") / 100);
    NX.setValue("rotation", NX.value(l, "Rotation"));
    NX.setValue("creamy", NX.value(l, "Creamy") / 100);
    NX.setValue("chromaticAberration", NX.value(l, "Chromatic Aberration") / 100);
}

function doFilter() {
    var g = "Bokeh Adjustments", l = "Lens Characteristics";
    NX.prepareEffect("customblur");
    setAperture(l);
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    var sw = spotSize(NX.value(g, "Focus Width")), sh = spotSize(NX.value(g, "Focus Height"));
    // At the longest transition the blur is full just at the corners.
    var t = (0.02 + 0.48 * NX.value(g, "Transition") / 100) * (1 - Math.max(sw, sh));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, t);
    NX.setValue("natBlurAmount", NX.value(g, "Blur Amount") / 100);
    NX.setValue("natHiBoost", 0.2 * NX.value(l, "Highlight Boost") / 100);
    NX.setValue("natHiThreshold", NX.value(l, "Highlight Threshold") / 100);
    NX.applyFinalEffect();
}
