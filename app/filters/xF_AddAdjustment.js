// uses: slider.js
// Finishing adjustment: brightness, contrast, saturation, shadows and highlights.
NX.filtername = "xF Add Adjustment";
NX.provider = "Nuvex Labs";
NX.about = "Brightness, contrast, saturation, shadows and highlights.";
NX.genres = ["xF"];
NX.effectsused = ["adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

var NAMES = ["Brightness", "Contrast", "Saturation", "Saturation Boost", "Shadow", "Highlight"];
var KEYS = ["brightness", "contrast", "saturation", "saturationBoost", "shadow", "highlight"];
var DEFAULTS = [0, 10, 5, 0, 5, -5];
var TIPS = ["Brightness of the picture", "Contrast of the picture", "Saturation of the picture",
            "Saturation of the less colourful areas", "Lifts (positive) or deepens (negative) the shadows",
            "Lifts (positive) or lowers (negative) the highlights"];

function setupFilter() {
    var g = "Image Adjustments";
    NX.addUIGroup(g, "Tone and colour of the picture");
    for (var i = 0; i < NAMES.length; ++i) slider(g, NAMES[i], TIPS[i], -100, 100, DEFAULTS[i]);
}

function doFilter() {
    NX.prepareEffect("adjustment");
    for (var i = 0; i < NAMES.length; ++i) NX.setValue(KEYS[i], NX.value("Image Adjustments", NAMES[i]) / 100);
    NX.applyFinalEffect();
}
