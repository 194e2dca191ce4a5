// Vignette through a mask: tones and tints everything outside the current mask, or a mask
// loaded from a file.
NX.filtername = "xF Add Vignette - Use Saved Mask";
NX.provider = "Nuvex Labs";
NX.about = "A vignette of a chosen colour and tone outside the current or a saved mask.";
NX.genres = ["xF"];
NX.effectsused = ["custommask", "maskadjust", "adjustment", "colortone", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

var MASKS = ["Current Mask", "Load Mask"];

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}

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

    NX.prepareEffect("adjustment");
    NX.setValue("contrast", NX.value(t, "Contrast") / 100);
    NX.setValue("brightness", NX.value(t, "Brightness") / 100);
    var toned = NX.applyEffect();

    // The colour works as a tinted glass.
    NX.prepareEffect("colortone");
    NX.useOutputOf(toned);
    NX.setValue("rK", NX.colorValue(t, "red", "Tool") / 32767);
    NX.setValue("gK", NX.colorValue(t, "green", "Tool") / 32767);
    NX.setValue("bK", NX.colorValue(t, "blue", "Tool") / 32767);
    NX.setValue("rC", 0);
    NX.setValue("gC", 0);
    NX.setValue("bC", 0);
    NX.setValue("ctUseMask", 0);
    var tinted = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([tinted, 0]);
    NX.useMaskOutputOf(outside);
    NX.applyFinalEffect();
}
