// Colour casts, over the whole picture or in two regions either side of an edge. Needs
// slider.js, and edge.js for the regions.

// The colour casts in pairs that pull one colour plane either way.
var CASTS = [["Cyan", "Red"], ["Magenta", "Green"], ["Yellow", "Blue"]];

// "Red Cast", or "Red Cast A" for the cast of region A.
function castName(i, j, region) {
    return CASTS[i][j] + " Cast" + (region ? " " + region : "");
}

// The six cast sliders (0 to 100) of group g; defaults in the order of CASTS.
function castSliders(g, region, defaults) {
    for (var i = 0; i < 3; ++i)
        for (var j = 0; j < 2; ++j)
            slider(g, castName(i, j, region), "Adds a " + CASTS[i][j].toLowerCase() + " cast", 0, 100,
                   defaults[2 * i + j]);
}

// A group of its own for the casts of one region.
function castGroup(g, region, defaults) {
    NX.addUIGroup(g, "Colour casts of region " + region);
    castSliders(g, region, defaults);
}

// The colortone effect's gain and offset per colour plane from the six casts.
function setCasts(g, region) {
    var keys = [["rK", "rC"], ["gK", "gC"], ["bK", "bC"]];
    for (var i = 0; i < 3; ++i) {
        var net = (NX.value(g, castName(i, 1, region)) - NX.value(g, castName(i, 0, region))) / 100;
        NX.setValue(keys[i][0], 1 + 0.3 * net);
        NX.setValue(keys[i][1], 0.04 * net);
    }
    NX.setValue("ctUseMask", 0);
}

// The group p placing the edge between region A (above) and region B: its height from the top
// (`size` by default), its softness and its angle.
function regionGroup(p, size) {
    NX.addUIGroup(p, "Where region A ends and region B begins");
    slider(p, "Region Size", "Height of region A from the top, in percent", 0, 100, size);
    slider(p, "Transition", "Softness of the change between the regions", 0, 100, 40);
    slider(p, "Angle", "Angle of the border between the regions", -90, 90, 0);
}

// The picture of step `image` (0 for the input) with the casts of group a above the edge of group
// p and those of group b below it; returns the step.
function castRegions(image, p, a, b) {
    NX.prepareEffect("colortone");
    NX.useOutputOf(image);
    setCasts(a, "A");
    var castA = NX.applyEffect();

    NX.prepareEffect("colortone");
    NX.useOutputOf(image);
    setCasts(b, "B");
    var castB = NX.applyEffect();

    var size = NX.value(p, "Region Size");
    var regionA = edgeMask("naturalmask", 50, size, NX.value(p, "Transition"), NX.value(p, "Angle"));

    NX.prepareEffect("blend");
    NX.useSteps([castA, castB]);
    NX.useMaskOutputOf(regionA);
    return NX.applyEffect();
}
