// uses: slider.js focus.js aperture.js
// Center focus bokeh: a sharp ellipse round the chosen centre melting into a lens blur through
// the chosen aperture.
NX.filtername = "Bokeh - Center Focus";
NX.provider = "Nuvex Labs";
NX.about = "Keeps an ellipse round the centre sharp and blurs the rest through a lens aperture.";
NX.genres = ["Bokeh"];
NX.effectsused = ["customblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Bokeh Adjustments";
    NX.addUIGroup(g, "Where the picture stays sharp and how strong the blur is");
    NX.addParameter(g, "Effect Center", "centerselect", "Click to pick the centre of the sharp area");
    slider(g, "Blur Amount", "Strength of the blur outside the sharp area", 0, 100, 60);
    slider(g, "Focus Width", "Width of the sharp area", 0, 100, 40);
    slider(g, "Focus Height", "Height of the sharp area", 0, 100, 40);
    slider(g, "Transition", "Softness of the change from sharp to blurred", 0, 100, 40);
    lensGroup("Lens Characteristics", SHAPES, "Number of aperture blades",
              {shape: "Hexagon", curvature: -20, rotation: 30, creamy: 0, aberration: 0});
}

function doFilter() {
    var g = "Bokeh Adjustments", l = "Lens Characteristics";
    NX.prepareEffect("customblur");
    setAperture(l, "Hexagon");
    setFocusSpot(NX.centerPtX(), NX.centerPtY(), NX.value(g, "Focus Width"), NX.value(g, "Focus Height"),
                 NX.value(g, "Transition"));
    NX.setValue("natBlurAmount", NX.value(g, "Blur Amount") / 100);
    setHighlights(l, "natHiBoost", "natHiThreshold");
    NX.applyFinalEffect();
}
