// The lens aperture of the bokeh filters. Needs slider.js.

var SHAPES = ["Circle", "Triangle", "Square", "Pentagon", "Hexagon", "Heptagon", "Octagon"];
var BLADES = [0, 3, 4, 5, 6, 7, 8];
var HI_BOOST_MAX = 0.4, HI_THRESHOLD_STEP = 0.025;

// The lens group l: the aperture shape, a choice of `shapes` with its tooltip, and the aperture's
// sliders. d holds the defaults: shape, curvature, rotation, creamy and aberration.
function lensGroup(l, shapes, tip, d) {
    NX.addUIGroup(l, "Shape and character of the lens aperture");
    NX.addParameter(l, "Aperture Shape", "list", tip);
    NX.setParameter(l, "Aperture Shape", shapes, d.shape, "combobox");
    slider(l, "Blade Curvature", "Curvature of the aperture blades", -100, 100, d.curvature);
    slider(l, "Rotation", "Rotation of the aperture in degrees", 0, 180, d.rotation);
    slider(l, "Creamy", "Negative: bright-rimmed discs; positive: soft creamy discs", -100, 100, d.creamy);
    slider(l, "Highlight Boost", "Brightens small highlights into bokeh discs", 0, 100, 60);
    slider(l, "Highlight Threshold", "Brightness from which highlights are boosted", 97, 100, 97);
    slider(l, "Chromatic Aberration", "Colour fringes at the edges of the discs", 0, 100, d.aberration);
    NX.addParameter(l, "Aperture", "visualfeedback", "The aperture in use");
}

// The lens blur's aperture from group l; a choice that is none of SHAPES (a stale setting) counts
// as the default `shape`.
function setAperture(l, shape) {
    var i = SHAPES.indexOf(NX.choice(l, "Aperture Shape"));
    NX.setValue("apertureShape", BLADES[i < 0 ? SHAPES.indexOf(shape) : i]);
    NX.setValue("bladeCurvature", NX.value(l, "Blade Curvature") / 100);
    NX.setValue("rotation", NX.value(l, "Rotation"));
    NX.setValue("creamy", NX.value(l, "Creamy") / 100);
    NX.setValue("chromaticAberration", NX.value(l, "Chromatic Aberration") / 100);
}

// The highlight boost of group l into the effect's `boostKey` and `thresholdKey`. The engine
// multiplies every sample above the threshold by 1 + boost^2 * (the disc's area factor, about 28
// on the reduced copies a strong blur works on), whether it belongs to a glint or to a broad
// sunlit area. The cube keeps the default gentle on broad bright areas and leaves the top of the
// slider to make small highlights into discs. Real highlights (water drops, glints) seldom reach
// full white, and the reduced copies average them down further, so the threshold's slider spans
// 0.925 .. 1 (100 switches the boost off).
function setHighlights(l, boostKey, thresholdKey) {
    var b = NX.value(l, "Highlight Boost") / 100;
    NX.setValue(boostKey, HI_BOOST_MAX * b * b * b);
    NX.setValue(thresholdKey, 1 - (100 - NX.value(l, "Highlight Threshold")) * HI_THRESHOLD_STEP);
}
