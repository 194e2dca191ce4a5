// Toy camera: cross-processed colour casts in two regions, a dark vignette round a chosen
// centre, camera shake, an optional double exposure and grain.
NX.filtername = "Camera - Toy";
NX.provider = "Nuvex Labs";
NX.about = "The colour casts, vignette, shake and grain of a cheap plastic camera.";
NX.genres = ["Camera"];
NX.effectsused = ["adjustment", "colortone", "colortone", "naturalmask", "blend", "motionblur", "prism",
                  "naturalmask", "maskadjust", "colorblend", "grain"];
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
    var t = "Toy Camera Aberrations";
    NX.addUIGroup(t, "Vignette, shake, grain and double exposure");
    NX.addParameter(t, "Vignette Center", "centerselect", "Click to place the centre of the vignette");
    slider(t, "Vignette Strength", "How dark the corners become", 0, 100, 45);
    slider(t, "Camera Shake", "Length of the shake blur", 0, 100, 10);
    slider(t, "Camera Shake Angle", "Direction of the shake in degrees", 0, 180, 30);
    slider(t, "Grain Amount", "Amount of film grain", 0, 100, 20);
    NX.addParameter(t, "Double Image", "list", "A second, shifted exposure over the first");
    NX.setParameter(t, "Double Image", ["Off", "On"], "Off", "combobox");

    var p = "Placement Adjustments";
    NX.addUIGroup(p, "Where region A ends and region B begins");
    slider(p, "Region Size", "Height of region A from the top, in percent", 0, 100, 45);
    slider(p, "Transition", "Softness of the change between the regions", 0, 100, 40);
    slider(p, "Angle", "Angle of the border between the regions", -90, 90, 0);

    castGroup("Region A Color Casts", "A", [20, 0, 0, 5, 0, 25]);
    castGroup("Region B Color Casts", "B", [0, 20, 5, 0, 30, 0]);

    var a = "Image Adjustments";
    NX.addUIGroup(a, "Tone of the whole picture");
    slider(a, "Brightness", "Brightness", -100, 100, 5);
    slider(a, "Contrast", "Contrast", -100, 100, 20);
    slider(a, "Saturation", "Saturation", -100, 100, 10);
    slider(a, "Saturation Boost", "Saturation of the less colourful areas", -100, 100, 0);
    slider(a, "Shadows", "Lifts (positive) or deepens (negative) the shadows", -100, 100, -10);
    slider(a, "Highlight", "Lifts or lowers the highlights", -100, 100, 10);
}

// Gain and offset per colour plane from the six casts of a region.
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
    var t = "Toy Camera Aberrations", p = "Placement Adjustments", a = "Image Adjustments";

    NX.prepareEffect("adjustment");
    NX.setValue("brightness", NX.value(a, "Brightness") / 100);
    NX.setValue("contrast", NX.value(a, "Contrast") / 100);
    NX.setValue("saturation", NX.value(a, "Saturation") / 100);
    NX.setValue("saturationBoost", NX.value(a, "Saturation Boost") / 100);
    NX.setValue("shadow", NX.value(a, "Shadows") / 100);
    NX.setValue("highlight", NX.value(a, "Highlight") / 100);
    var toned = NX.applyEffect();

    NX.prepareEffect("colortone");
    NX.useOutputOf(toned);
    setCasts("Region A Color Casts", "A");
    var castA = NX.applyEffect();

    NX.prepareEffect("colortone");
    NX.useOutputOf(toned);
    setCasts("Region B Color Casts", "B");
    var castB = NX.applyEffect();

    var regionA = edgeMask(50, NX.value(p, "Region Size"), NX.value(p, "Transition"), NX.value(p, "Angle"));

    NX.prepareEffect("blend");
    NX.useSteps([castA, castB]);
    NX.useMaskOutputOf(regionA);
    var last = NX.applyEffect();

    var shake = NX.value(t, "Camera Shake");
    if (shake > 0) {
        NX.prepareEffect("motionblur");
        NX.useOutputOf(last);
        NX.setValue("motionType", 3);
        NX.setValue("motionLevel", shake / 10);
        NX.setValue("motionAngle", NX.value(t, "Camera Shake Angle"));
        last = NX.applyEffect();
    }

    if (NX.choice(t, "Double Image") == "On") {
        NX.prepareEffect("prism");
        NX.useOutputOf(last);
        NX.setValue("centerRow", 50);
        NX.setValue("centerCol", 50);
        NX.setValue("numOfSplits", 2);
        NX.setValue("radius", 0.03);
        NX.setValue("rotation", NX.value(t, "Camera Shake Angle"));
        NX.setValue("mixLevel", 30);
        NX.setValue("type", 1);
        last = NX.applyEffect();
    }

    NX.prepareEffect("naturalmask");
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    NX.setValue("natWidth", 0.75);
    NX.setValue("natHeight", 0.75);
    NX.setValue("natFeather", 0.35);
    var light = NX.applyEffect();

    var k = NX.value(t, "Vignette Strength") / 100;
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(light);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(127 - 127 * k));
    var shade = NX.applyEffect();

    NX.prepareEffect("colorblend");
    NX.useOutputOf(last);
    NX.useMaskOutputOf(shade);
    NX.setValue("rValue", 300);
    NX.setValue("gValue", 300);
    NX.setValue("bValue", 600);
    var vignetted = NX.applyEffect();

    NX.prepareEffect("grain");
    NX.useOutputOf(vignetted);
    NX.setValue("grainAmount", NX.value(t, "Grain Amount") / 100);
    NX.setValue("grainSize", 0.8);
    NX.applyFinalEffect();
}
