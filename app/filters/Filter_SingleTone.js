// Single tone: one colour cast over the whole picture, as a coloured filter on the lens gives.
NX.filtername = "Filter - Single Tone";
NX.provider = "Nuvex Labs";
NX.about = "One colour cast over the whole picture.";
NX.genres = ["Filter"];
NX.effectsused = ["colortone", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

var CASTS = [["Cyan", "Red"], ["Magenta", "Green"], ["Yellow", "Blue"]];
var DEFAULTS = [0, 25, 10, 0, 45, 0];

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}

function setupFilter() {
    var c = "Color Tone Adjustments";
    NX.addUIGroup(c, "The colour cast");
    for (var i = 0; i < 3; ++i)
        for (var j = 0; j < 2; ++j)
            slider(c, CASTS[i][j] + " Cast", "Adds a " + CASTS[i][j].toLowerCase() + " cast", 0, 100,
                   DEFAULTS[2 * i + j]);
    var a = "Image Adjustments";
    NX.addUIGroup(a, "Tone of the whole picture");
    slider(a, "Brightness", "Brightness", -100, 100, 0);
    slider(a, "Contrast", "Contrast", -100, 100, 10);
    slider(a, "Saturation", "Saturation", -100, 100, -20);
}

function doFilter() {
    var c = "Color Tone Adjustments", a = "Image Adjustments";
    var keys = [["rK", "rC"], ["gK", "gC"], ["bK", "bC"]];
    NX.prepareEffect("colortone");
    for (var i = 0; i < 3; ++i) {
        var net = (NX.value(c, CASTS[i][1] + " Cast") - NX.value(c, CASTS[i][0] + " Cast")) / 100;
        NX.setValue(keys[i][0], 1 + 0.3 * net);
        NX.setValue(keys[i][1], 0.04 * net);
    }
    NX.setValue("ctUseMask", 0);
    var tinted = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(tinted);
    NX.setValue("brightness", NX.value(a, "Brightness") / 100);
    NX.setValue("contrast", NX.value(a, "Contrast") / 100);
    NX.setValue("saturation", NX.value(a, "Saturation") / 100);
    NX.applyFinalEffect();
}
