// uses: slider.js tone.js edge.js casts.js tint.js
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

    regionGroup("Placement Adjustments", 45);

    castGroup("Region A Color Casts", "A", [20, 0, 0, 5, 0, 25]);
    castGroup("Region B Color Casts", "B", [0, 20, 5, 0, 30, 0]);

    imageAdjustments(5, 20, 10);
    var a = "Image Adjustments";
    slider(a, "Saturation Boost", "Saturation of the less colourful areas", -100, 100, 0);
    slider(a, "Shadows", "Lifts (positive) or deepens (negative) the shadows", -100, 100, -10);
    slider(a, "Highlight", "Lifts or lowers the highlights", -100, 100, 10);
}

function doFilter() {
    var t = "Toy Camera Aberrations", p = "Placement Adjustments", a = "Image Adjustments";

    NX.prepareEffect("adjustment");
    setTone(a);
    NX.setValue("saturationBoost", NX.value(a, "Saturation Boost") / 100);
    NX.setValue("shadow", NX.value(a, "Shadows") / 100);
    NX.setValue("highlight", NX.value(a, "Highlight") / 100);
    var toned = NX.applyEffect();

    var last = castRegions(toned, p, "Region A Color Casts", "Region B Color Casts");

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

    // Past half strength the corners darken more slowly: at full strength 15 % of the picture
    // still shows through, so they go dark without turning the edges into a flat black band.
    var strength = NX.value(t, "Vignette Strength") / 100;
    var shade = keepMask(light, strength <= 0.5 ? strength : 0.5 + 0.7 * (strength - 0.5));
    prepareColorBlend(last, shade, 300, 300, 600);
    var vignetted = NX.applyEffect();

    NX.prepareEffect("grain");
    NX.useOutputOf(vignetted);
    NX.setValue("grainAmount", NX.value(t, "Grain Amount") / 100);
    NX.setValue("grainSize", 0.8);
    NX.applyFinalEffect();
}
