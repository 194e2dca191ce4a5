// uses: slider.js edge.js
// Graduated colour: a tinted glass over the upper part of the picture whose tint fades out
// toward the middle, as a half-tinted filter gives (a warm sky at sunset, a bluer sky).
NX.filtername = "Filter - Graduated Color";
NX.provider = "Nuvex Labs";
NX.about = "Tints the upper part of the picture and fades the tint out toward the middle.";
NX.genres = ["Filter"];
NX.effectsused = ["gradcolor", "maskadjust", "colortone"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Graduated Color Adjustments";
    NX.addUIGroup(g, "Colour, strength and extent of the tint");
    slider(g, "Amount", "Strength of the tint", 0, 100, 70);
    slider(g, "Region Size", "Height of the full tint from the top, in percent", 0, 100, 35);
    slider(g, "Transition", "How softly the tint fades out", 0, 100, 40);
    slider(g, "Angle", "Angle of the edge of the tint", -90, 90, 0);
    NX.addParameter(g, "Effect Position", "centerselect", "Click to move the tint up or down");
    NX.addParameter(g, "Tool", "colorpicker", "Colour of the tint");
    // A warm orange, as the colour tool stores it (8-bit channels times 128.49).
    NX.setParameter(g, "Tool", 32765, 20560, 9380, "");
}

function doFilter() {
    var g = "Graduated Color Adjustments";
    var edge = NX.centerPtY() - 50 + NX.value(g, "Region Size");
    var tint = edgeMask("gradcolor", NX.centerPtX(), edge, NX.value(g, "Transition"), NX.value(g, "Angle"));

    var k = NX.value(g, "Amount") / 100;
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(tint);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(128 * k - 128));
    var strength = NX.applyEffect();

    // A coloured glass multiplies each channel by the colour.
    NX.prepareEffect("colortone");
    NX.useMaskOutputOf(strength);
    NX.setValue("rK", NX.colorValue(g, "red", "Tool") / 32767);
    NX.setValue("gK", NX.colorValue(g, "green", "Tool") / 32767);
    NX.setValue("bK", NX.colorValue(g, "blue", "Tool") / 32767);
    NX.setValue("rC", 0);
    NX.setValue("gC", 0);
    NX.setValue("bC", 0);
    NX.setValue("ctUseMask", 1);
    NX.applyFinalEffect();
}
