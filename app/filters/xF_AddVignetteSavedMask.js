// uses: slider.js
// Vignette through a mask: tones and tints everything outside the current mask, or a mask
// loaded from a file.
NX.filtername = "xF Add Vignette - Use Saved Mask";
NX.provider = "Nuvex Labs";
NX.about = "A vignette of a chosen colour and tone outside the current or a saved mask.";
NX.genres = ["xF"];
NX.effectsused = ["custommask", "maskadjust", "colortone"];
NX.allowtuning = true;
NX.needsInputMask = false;

var MASKS = ["Current Mask", "Load Mask"];

function setupFilter() {
    var m = "Mask Selection";
    NX.addUIGroup(m, "The mask of what the vignette leaves alone");
    NX.addParameter(m, "A Mask", "list", "The painted mask, or a mask file chosen with Load Mask");
    NX.setParameter(m, "A Mask", MASKS, "Current Mask", "combobox");
    NX.addParameter(m, "Mask Brush", "masktools", "Paint what the vignette leaves alone");
    var t = "Tonal Adjustment";
    NX.addUIGroup(t, "Colour and tone of the vignette");
    NX.addParameter(t, "Tool", "colorpicker", "Colour of the vignette; white leaves the colours alone");
    NX.setParameter(t, "Tool", 32767, 32767, 32767, "");
    slider(t, "Contrast", "Contrast outside the mask", -100, 100, 10);
    slider(t, "Brightness", "Brightness outside the mask", -100, 100, -40);
    slider(t, "Transition", "Softness of the mask edge", 0, 100, 40);
}

function doFilter() {
    var m = "Mask Selection", t = "Tonal Adjustment";
    var maskStep = 0;
    if (NX.choice(m, "A Mask") == "Load Mask") {
        NX.prepareEffect("custommask");
        NX.setValue("custType", 0);
        maskStep = NX.applyEffect();
    }

    // Outside the mask, with a soft edge.
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(maskStep);
    NX.setValue("maContrast", -1);
    NX.setValue("maFeather", 0.3 * NX.value(t, "Transition"));
    var outside = NX.applyEffect();

    // Contrast, brightness and the colour (a tinted glass) are one linear map per channel,
    // applied through the mask: out = in * gain + offset. Darkening takes a share of the light,
    // so that shadows keep their detail instead of turning black; brightening lifts toward white.
    var g = 1 + NX.value(t, "Contrast") / 100, b = NX.value(t, "Brightness") / 100;
    var share = b < 0 ? 1 + 0.6 * b : 1 - 0.5 * b, lift = b > 0 ? 0.5 * b : 0;
    var channels = [["red", "rK", "rC"], ["green", "gK", "gC"], ["blue", "bK", "bC"]];
    NX.prepareEffect("colortone");
    NX.useMaskOutputOf(outside);
    for (var i = 0; i < 3; ++i) {
        var tint = NX.colorValue(t, channels[i][0], "Tool") / 32767;
        NX.setValue(channels[i][1], g * share * tint);
        NX.setValue(channels[i][2], (0.5 * (1 - g) * share + lift) * tint);
    }
    NX.setValue("ctUseMask", 1);
    NX.applyFinalEffect();
}
