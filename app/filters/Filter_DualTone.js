// Dual tone: one colour cast over the upper region and another over the lower one, blended
// across a soft border, as two half-tinted filters stacked on the lens give.
NX.filtername = "Filter - Dual Tone";
NX.provider = "Nuvex Labs";
NX.about = "Two colour casts, one for the upper and one for the lower part of the picture.";
NX.genres = ["Filter"];
NX.effectsused = ["colortone", "colortone", "naturalmask", "blend", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

var CASTS = [["Cyan", "Red"], ["Magenta", "Green"], ["Yellow", "Blue"]];

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}

function castGroup(g, suffix, defaults) {
    NX.addUIGroup(g, "Colour casts of region " + suffix);
    for (var i = 0; i < 3; ++i)
        for (var j = 0; j < 2; ++j)
            slider(g, CASTS[i][j] + " Cast " + suffix, "Adds a " + CASTS[i][j].toLowerCase() + " cast", 0, 100,
                   defaults[2 * i + j]);
}

function setupFilter() {
    var t = "Transition Adjustments";
    NX.addUIGroup(t, "Where region A ends and region B begins");
    slider(t, "Region Size", "Height of region A from the top, in percent", 0, 100, 50);
    slider(t, "Transition", "Softness of the change between the regions", 0, 100, 40);
    slider(t, "Angle", "Angle of the border between the regions", -90, 90, 0);
    castGroup("Region A Adjustments", "A", [0, 0, 20, 0, 0, 45]);
    castGroup("Region B Adjustments", "B", [0, 30, 0, 0, 45, 0]);
    var a = "Image Adjustments";
    NX.addUIGroup(a, "Tone of the whole picture");
    slider(a, "Brightness", "Brightness", -100, 100, 0);
    slider(a, "Contrast", "Contrast", -100, 100, 10);
    slider(a, "Saturation", "Saturation", -100, 100, 0);
}

function setCasts(g, suffix) {
    var keys = [["rK", "rC"], ["gK", "gC"], ["bK", "bC"]];
    for (var i = 0; i < 3; ++i) {
        var net = (NX.value(g, CASTS[i][1] + " Cast " + suffix) - NX.value(g, CASTS[i][0] + " Cast " + suffix)) / 100;
        NX.setValue(keys[i][0], 1 + 0.3 * net);
        NX.setValue(keys[i][1], 0.04 * net);
    }
    NX.setValue("ctUseMask", 0);
}

// Full strength above an edge through (col, row) percent, falling off below it over
// `transition` percent of the height.
function edgeMask(col, row, transition, angle) {
    var line = row - 100, reach = Math.max(Math.abs(line), Math.abs(line - 100));
    var fe = Math.max(0.5, transition) / 2 / reach;
    NX.prepareEffect("naturalmask");
    NX.setValue("natType", 1);
    NX.setValue("natCenterRow", line);
    NX.setValue("natCenterCol", col);
    NX.setValue("natRotation", -angle);
    NX.setValue("natFeather", fe);
    NX.setValue("natWidth", 100 / reach + fe);
    NX.setValue("natHeight", 1);
    return NX.applyEffect();
}

function doFilter() {
    var t = "Transition Adjustments", a = "Image Adjustments";
    NX.prepareEffect("colortone");
    setCasts("Region A Adjustments", "A");
    var castA = NX.applyEffect();

    NX.prepareEffect("colortone");
    setCasts("Region B Adjustments", "B");
    var castB = NX.applyEffect();

    var regionA = edgeMask(50, NX.value(t, "Region Size"), NX.value(t, "Transition"), NX.value(t, "Angle"));

    NX.prepareEffect("blend");
    NX.useSteps([castA, castB]);
    NX.useMaskOutputOf(regionA);
    var blended = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(blended);
    NX.setValue("brightness", NX.value(a, "Brightness") / 100);
    NX.setValue("contrast", NX.value(a, "Contrast") / 100);
    NX.setValue("saturation", NX.value(a, "Saturation") / 100);
    NX.applyFinalEffect();
}
