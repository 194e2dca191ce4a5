// uses: slider.js tone.js distortion.js
// Tilt and shift: a band of sharpness across the picture with blur above and below, brighter
// colours and an optional lens distortion, so that a scene looks like a model.
NX.filtername = "Camera - Tilt & Shift";
NX.provider = "Nuvex Labs";
NX.about = "A sharp band across a blurred picture that makes real scenes look like miniatures.";
NX.genres = ["Camera"];
NX.effectsused = ["adjustment", "customblur", "geomdistortion"];
NX.allowtuning = true;
NX.needsInputMask = false;

var TYPES = ["None", "Barrel / Pincushion", "Tangential"];

function setupFilter() {
    var t = "Tilt Shift Adjustments";
    NX.addUIGroup(t, "The band of sharpness");
    slider(t, "Focus Area Width", "Width of the sharp band", 0, 100, 25);
    slider(t, "Transition", "Softness of the change from sharp to blurred", 0, 100, 40);
    slider(t, "Blur Amount", "Strength of the blur outside the band", 0, 100, 60);
    slider(t, "Angle", "Angle of the band in degrees", -90, 90, 0);
    NX.addParameter(t, "Effect Position", "centerselect", "Click to place the sharp band");

    imageAdjustments(5, 10, 10);

    var d = "Distortion Adjustments";
    NX.addUIGroup(d, "Lens distortion of the picture");
    NX.addParameter(d, "Type", "list", "Kind of lens distortion");
    NX.setParameter(d, "Type", TYPES, "None", "combobox");
    slider(d, "Horizontal Distortion", "Positive bulges (barrel), negative pinches (pincushion)", -100, 100, 0);
    slider(d, "Vertical Distortion", "Positive bulges (barrel), negative pinches (pincushion)", -100, 100, 0);
    slider(d, "Distortion Scale", "Enlarges the distorted picture past the frame, which it always fills", 50,
           150, 115);
}

function doFilter() {
    var t = "Tilt Shift Adjustments", a = "Image Adjustments", d = "Distortion Adjustments";
    var type = TYPES.indexOf(NX.choice(d, "Type"));

    NX.prepareEffect("adjustment");
    setTone(a);
    var toned = NX.applyEffect();

    NX.prepareEffect("customblur");
    NX.useOutputOf(toned);
    NX.setValue("apertureShape", 0);
    NX.setValue("creamy", 0.3);
    NX.setValue("natType", 1);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    NX.setValue("natRotation", -NX.value(t, "Angle"));
    NX.setValue("natFeather", 0.05 + NX.value(t, "Transition") / 100);
    NX.setValue("natWidth", 0.05 + NX.value(t, "Focus Area Width") / 100 + NX.value(t, "Transition") / 100);
    NX.setValue("natBlurAmount", NX.value(t, "Blur Amount") / 100);
    NX.setValue("natHiBoost", 0);
    if (type <= 0) {
        NX.applyFinalEffect();
        return;
    }
    var blurred = NX.applyEffect();

    NX.prepareEffect("geomdistortion");
    NX.useOutputOf(blurred);
    setDistortion(type == 1 ? 1 : 2, 50, 50, NX.value(d, "Horizontal Distortion"),
                  NX.value(d, "Vertical Distortion"), NX.value(d, "Distortion Scale"));
    NX.applyFinalEffect();
}
