// SLR lens bokeh: the depth-of-field blur of a wide-open lens from a painted depth map.
NX.filtername = "Bokeh - SLR Lens";
NX.provider = "Nuvex Labs";
NX.about = "Depth-of-field blur of a wide-open SLR lens from a painted depth map.";
NX.genres = ["Bokeh"];
NX.effectsused = ["doflensblur", "doflensblurcustom"];
NX.allowtuning = true;
NX.needsInputMask = true;

// "Load Mask" lets the user pick an aperture image of their own.
var SHAPES = ["Circle", "Triangle", "Square", "Pentagon", "Hexagon", "Heptagon", "Octagon", "Load Mask"];
var BLADES = [0, 3, 4, 5, 6, 7, 8];

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}

function setupFilter() {
    var d = "Depth Map";
    NX.addUIGroup(d, "Paint how far each part of the picture is", false);
    NX.addParameter(d, "Depth Map Brush", "smartmasktool", "Paint near areas dark and far areas light.");

    var f = "Focal Plane Adjustments";
    NX.addUIGroup(f, "Which depth is in focus and how deep the sharp zone is");
    NX.addParameter(f, "Select Focal Plane", "centerselect", "Click on the part of the picture to keep in focus");
    slider(f, "Focal Plane Position", "Depth in focus (0 near, 255 far)", 0, 255, 0);
    slider(f, "Depth of Field", "Range of depths that stay sharp", 0, 255, 30);
    slider(f, "Foreground Blur Amount", "Blur in front of the focal plane", 0, 100, 40);
    slider(f, "Background Blur Amount", "Blur behind the focal plane", 0, 100, 60);

    var l = "Lens Characteristics";
    NX.addUIGroup(l, "Shape and character of the lens aperture");
    NX.addParameter(l, "Aperture Shape", "list", "Number of aperture blades, or Load Mask for an aperture image");
    NX.setParameter(l, "Aperture Shape", SHAPES, "Heptagon", "combobox");
    slider(l, "Blade Curvature", "Curvature of the aperture blades", -100, 100, 30);
    slider(l, "Rotation", "Rotation of the aperture in degrees", 0, 180, 0);
    slider(l, "Creamy", "Negative: bright-rimmed discs; positive: soft creamy discs", -100, 100, 20);
    slider(l, "Highlight Boost", "Brightens small highlights into bokeh discs", 0, 100, 60);
    slider(l, "Highlight Threshold", "Brightness from which highlights are boosted", 97, 100, 97);
    slider(l, "Chromatic Aberration", "Colour fringes at the edges of the discs", 0, 100, 10);
    NX.addParameter(l, "Aperture", "visualfeedback", "The aperture in use");
}

function doFilter() {
    var f = "Focal Plane Adjustments", l = "Lens Characteristics";
    var i = SHAPES.indexOf(NX.choice(l, "Aperture Shape"));
    if (i == SHAPES.length - 1) {
        // The picked image is read in colour into the three aperture planes.
        NX.prepareEffect("doflensblurcustom");
        NX.setValue("custType", 1);
        NX.setValue("custApRotation", NX.value(l, "Rotation"));
        NX.setValue("custApCreamy", NX.value(l, "Creamy") / 100);
        NX.setValue("custApCA", NX.value(l, "Chromatic Aberration") / 100);
    } else {
        NX.prepareEffect("doflensblur");
        NX.setValue("apertureShape", BLADES[i < 0 ? 5 : i]);
        NX.setValue("bladeCurvature", NX.value(l, "Blade Curvature") / 100);
        NX.setValue("rotation", NX.value(l, "Rotation"));
        NX.setValue("creamy", NX.value(l, "Creamy") / 100);
        NX.setValue("chromaticAberration", NX.value(l, "Chromatic Aberration") / 100);
    }
    NX.setValue("dofFocus", NX.value(f, "Focal Plane Position"));
    NX.setValue("dof", NX.value(f, "Depth of Field"));
    NX.setValue("dofFGAmount", NX.value(f, "Foreground Blur Amount") / 100);
    NX.setValue("dofBGAmount", NX.value(f, "Background Blur Amount") / 100);
    NX.setValue("dofHiliteBoost", 0.2 * NX.value(l, "Highlight Boost") / 100);
    NX.setValue("dofHiliteTH", NX.value(l, "Highlight Threshold") / 100);
    NX.applyFinalEffect();
}
