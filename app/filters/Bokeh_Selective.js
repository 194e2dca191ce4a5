// uses: slider.js depth.js aperture.js tone.js tint.js vignette.js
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

function setupFilter() {
    depthMapGroup("Paint near areas dark and far areas light.");

    var f = "Focal Plane Adjustments";
    focalPlaneGroup(f, 40);
    slider(f, "Background Blur Amount", "Blur behind the focal plane", 0, 100, 50);
    slider(f, "Foreground Blur Amount", "Blur in front of the focal plane", 0, 100, 30);

    lensGroup("Lens Characteristics", SHAPES, "Number of aperture blades",
              {shape: "Hexagon", curvature: -20, rotation: 30, creamy: 0, aberration: 0});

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

function doFilter() {
    var f = "Focal Plane Adjustments", l = "Lens Characteristics", s = "Focus Area Adjustments";
    var b = "Blur Area Adjustments", v = "Vignette and Grain";
    var focus = NX.value(f, "Focal Plane Position"), dof = NX.value(f, "Depth of Field");

    NX.prepareEffect("doflensblur");
    setAperture(l, "Hexagon");
    NX.setValue("dofFocus", focus);
    NX.setValue("dof", dof);
    NX.setValue("dofBGAmount", NX.value(f, "Background Blur Amount") / 100);
    NX.setValue("dofFGAmount", NX.value(f, "Foreground Blur Amount") / 100);
    setHighlights(l, "dofHiliteBoost", "dofHiliteTH");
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
    // The focus area's sliders are named apart from the blur area's by a trailing space.
    setTone(s, " ");
    var sharpToned = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(blurred);
    setTone(b);
    var blurToned = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([blurToned, sharpToned]);
    NX.useMaskOutputOf(blurMap);
    var merged = NX.applyEffect();

    var vig = vignetteShape(NX.value(v, "Size"), NX.value(v, "Transition"));

    // How much of the picture stays: all of it in the middle, less toward the corners.
    var vigMask = keepMask(vig, NX.value(v, "Vignette Strength") / 100);
    prepareColorBlend(merged, vigMask, NX.colorValue(v, "red", "Tool"), NX.colorValue(v, "green", "Tool"),
                      NX.colorValue(v, "blue", "Tool"));
    var vignetted = NX.applyEffect();

    NX.prepareEffect("grain");
    NX.useOutputOf(vignetted);
    NX.setValue("grainAmount", NX.value(v, "Add Grain") / 100);
    NX.setValue("grainSize", NX.value(v, "Grain Size") / 25);
    NX.applyFinalEffect();
}
