// uses: slider.js focus.js tint.js
// Pinhole camera: soft everywhere but the middle, with the deep fall-off of light of a
// lensless camera.
NX.filtername = "Camera - Pinhole";
NX.provider = "Nuvex Labs";
NX.about = "Soft, darkened corners and a gentle blur, as a pinhole camera gives.";
NX.genres = ["Camera"];
NX.effectsused = ["customblur", "naturalmask", "maskadjust", "colorblend"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Pinhole Adjustments";
    NX.addUIGroup(g, "Shape and strength of the pinhole look");
    slider(g, "Effect Width", "Width of the bright middle", 0, 100, 50);
    slider(g, "Effect Height", "Height of the bright middle", 0, 100, 50);
    slider(g, "Strength", "How dark the corners become", 0, 100, 60);
    slider(g, "Transition", "Softness of the fall-off toward the corners", 0, 100, 60);
    slider(g, "Blur Amount", "Softness of the picture away from the middle", 0, 100, 30);
}

function ellipse(g) {
    var w = NX.value(g, "Effect Width"), h = NX.value(g, "Effect Height");
    setFocusSpot(50, 50, w, h, NX.value(g, "Transition"));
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
    var shade = keepMask(light, 0.85 * NX.value(g, "Strength") / 100);
    prepareColorBlend(soft, shade, 600, 500, 400);
    NX.applyFinalEffect();
}
