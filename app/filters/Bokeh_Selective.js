// Selective bokeh: a depth-of-field blur from a painted depth map, with the sharp and the
// blurred areas toned separately and an optional coloured vignette and grain.
NX.filtername = "Bokeh - Selective";
NX.provider = "Nuvex Labs";
NX.about = "Depth-of-field blur from a painted depth map, with separate tone for the sharp and blurred areas.";
NX.genres = ["Bokeh"];
NX.effectsused = ["doflensblur", "depth2blurmap", "refocus", "adjustment", "adjustment", "blend", "vignette",
                  "maskadjust", "colorblend", "grain"];
NX.allowtuning = true;
NX.needsInputMask = true;

var SHAPES = ["Circle", "Triangle", "Square", "Pentagon", "Hexagon", "Heptagon", "Octagon"];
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
    slider(f, "Depth of Field", "Range of depths that stay sharp", 0, 255, 40);
    slider(f, "Background Blur Amount", "Blur behind the focal plane", 0, 100, 50);
    slider(f, "Foreground Blur Amount", "Blur in front of the focal plane", 0, 100, 30);

    var l = "Lens Characteristics";
    NX.addUIGroup(l, "Shape and character of the lens aperture");
    NX.addParameter(l, "Aperture Shape", "list", "Number of aperture blades");
    NX.setParameter(l, "Aperture Shape", SHAPES, "Hexagon", "combobox");
    slider(l, "Blade Curvature", "Curvature of the aperture blades", -100, 100, -20);
    slider(l, "Rotation", "Rotation of the aperture in degrees", 0, 180, 30);
    slider(l, "Creamy", "Negative: bright-rimmed discs; positive: soft creamy discs", -100, 100, 0);
    slider(l, "Highlight Boost", "Brightens small highlights into bokeh discs", 0, 100, 60);
    slider(l, "Highlight Threshold", "Brightness from which highlights are boosted", 97, 100, 97);
    slider(l, "Chromatic Aberration", "Colour fringes at the edges of the discs", 0, 100, 0);
    NX.addParameter(l, "Aperture", "visualfeedback", "The aperture in use");

    var s = "Focus Area Adjustments";
    NX.addUIGroup(s, "Sharpening and tone of the area in focus");
    slider(s, "Sharpen", "Sharpening of the area in focus", 0, 100, 20);
    NX.addParameter(s, "Sharpen Radius", "slider", "Size of the detail that is sharpened");
    NX.setParameter(s, "Sharpen Radius", 0.5, 5, 2, "%3.1f");
    slider(s, "Brightness ", "Brightness of the area in focus", -100, 100, 0);
    slider(s, "Contrast ", "Contrast of the area in focus", -100, 100, 10);
    slider(s, "Saturation ", "Saturation of the area in focus", -100, 100, 10);

    var b = "Blur Area Adjustments";
    NX.addUIGroup(b, "Tone of the blurred area");
    slider(b, "Brightness", "Brightness of the blurred area", -100, 100, 0);
    slider(b, "Contrast", "Contrast of the blurred area", -100, 100, 0);
    slider(b, "Saturation", "Saturation of the blurred area", -100, 100, 0);

    var v = "Vignette and Grain";
    NX.addUIGroup(v, "A vignette in the chosen colour and film grain");
    slider(v, "Vignette Strength", "How strongly the corners take the vignette colour", 0, 100, 25);
    slider(v, "Size", "Size of the area the vignette leaves alone", 0, 100, 60);
    slider(v, "Transition", "Softness of the vignette edge", 0, 100, 50);
    slider(v, "Add Grain", "Amount of film grain", 0, 100, 0);
    slider(v, "Grain Size", "Size of the grain", 0, 100, 30);
    NX.addParameter(v, "Tool", "colorpicker", "Colour of the vignette");
    NX.setParameter(v, "Tool", 0, 0, 0, "");
}

function setAperture(l) {
    var i = SHAPES.indexOf(NX.choice(l, "Aperture Shape"));
    NX.setValue("apertureShape", BLADES[i < 0 ? 4 : i]);
    NX.setValue("bladeCurvature", NX.value(l, "Blade Curvature") / 100);
    NX.setValue("rotation", NX.value(l, "Rotation"));
    NX.setValue("creamy", NX.value(l, "Creamy") / 100);
    NX.setValue("chromaticAberration", NX.value(l, "Chromatic Aberration") / 100);
}

function tone(brightness, contrast, saturation) {
    NX.setValue("brightness", brightness / 100);
    NX.setValue("contrast", contrast / 100);
    NX.setValue("saturation", saturation / 100);
}

function doFilter() {
    var f = "Focal Plane Adjustments", l = "Lens Characteristics", s = "Focus Area Adjustments";
    var b = "Blur Area Adjustments", v = "Vignette and Grain";
    var focus = NX.value(f, "Focal Plane Position"), dof = NX.value(f, "Depth of Field");

    NX.prepareEffect("doflensblur");
    setAperture(l);
    NX.setValue("dofFocus", focus);
    NX.setValue("dof", dof);
    NX.setValue("dofBGAmount", NX.value(f, "Background Blur Amount") / 100);
    NX.setValue("dofFGAmount", NX.value(f, "Foreground Blur Amount") / 100);
    NX.setValue("dofHiliteBoost", 0.2 * NX.value(l, "Highlight Boost") / 100);
    NX.setValue("dofHiliteTH", NX.value(l, "Highlight Threshold") / 100);
    var blurred = NX.applyEffect();

    // Where the depth map says "blurred", for blending the two toned versions.
    NX.prepareEffect("depth2blurmap");
    NX.setValue("d2bFocus", focus);
    NX.setValue("d2bDOF", dof);
    NX.setValue("d2bFeather", 4);
    var blurMap = NX.applyEffect();

    NX.prepareEffect("refocus");
    NX.setValue("radius", NX.value(s, "Sharpen Radius"));
    NX.setValue("sharpen", 1 + NX.value(s, "Sharpen") / 25);
    var sharp = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(sharp);
    tone(NX.value(s, "Brightness "), NX.value(s, "Contrast "), NX.value(s, "Saturation "));
    var sharpToned = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(blurred);
    tone(NX.value(b, "Brightness"), NX.value(b, "Contrast"), NX.value(b, "Saturation"));
    var blurToned = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([blurToned, sharpToned]);
    NX.useMaskOutputOf(blurMap);
    var merged = NX.applyEffect();

    NX.prepareEffect("vignette");
    NX.setValue("vigSize", NX.value(v, "Size") / 100);
    NX.setValue("feather", NX.value(v, "Transition") / 100);
    NX.setValue("roundness", 0.6);
    var vig = NX.applyEffect();

    // How much of the picture stays: all of it in the middle, less toward the corners.
    var k = NX.value(v, "Vignette Strength") / 100;
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(vig);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(127 - 127 * k));
    var vigMask = NX.applyEffect();

    NX.prepareEffect("colorblend");
    NX.useOutputOf(merged);
    NX.useMaskOutputOf(vigMask);
    NX.setValue("rValue", NX.colorValue(v, "red", "Tool"));
    NX.setValue("gValue", NX.colorValue(v, "green", "Tool"));
    NX.setValue("bValue", NX.colorValue(v, "blue", "Tool"));
    var vignetted = NX.applyEffect();

    NX.prepareEffect("grain");
    NX.useOutputOf(vignetted);
    NX.setValue("grainAmount", NX.value(v, "Add Grain") / 100);
    NX.setValue("grainSize", NX.value(v, "Grain Size") / 25);
    NX.applyFinalEffect();
}
