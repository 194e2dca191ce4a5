// uses: slider.js focus.js tint.js
// Selective vignette: tones and tints everything outside an ellipse round the chosen centre.
NX.filtername = "xF Add Vignette - Selective";
NX.provider = "Nuvex Labs";
NX.about = "A vignette of a chosen colour and tone round an ellipse at the chosen centre.";
NX.genres = ["xF"];
NX.effectsused = ["naturalmask", "maskadjust", "maskadjust", "adjustment", "colorblend", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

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
    setFocusSpot(NX.centerPtX(), NX.centerPtY(), NX.value(p, "Focus Width"), NX.value(p, "Focus Height"),
                 NX.value(t, "Transition"));
    var focus = NX.applyEffect();
    // How much of the toned picture stays under the colour; even at full strength a little of it
    // shows through.
    var colourMask = keepMask(focus, 0.85 * NX.value(t, "Vignette Strength") / 100);
    var showMask = outside(focus, NX.value(t, "Opacity") / 100);

    NX.prepareEffect("adjustment");
    NX.setValue("contrast", NX.value(t, "Contrast") / 100);
    NX.setValue("brightness", NX.value(t, "Brightness") / 100);
    var toned = NX.applyEffect();

    prepareColorBlend(toned, colourMask, NX.colorValue(t, "red", "Tool"), NX.colorValue(t, "green", "Tool"),
                      NX.colorValue(t, "blue", "Tool"));
    var tinted = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([tinted, 0]);
    NX.useMaskOutputOf(showMask);
    NX.applyFinalEffect();
}
