// uses: slider.js focus.js
// Motion lens: a linear, spinning or zooming motion blur round the chosen centre.
NX.filtername = "Lens - Motion";
NX.provider = "Nuvex Labs";
NX.about = "Linear, spin or zoom motion blur.";
NX.genres = ["Lens"];
NX.effectsused = ["motionblur", "naturalmask", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

var TYPES = ["Linear", "Spin", "Zoom", "Spin and Zoom"];
var CODES = [3, 0, 1, 2];

function setupFilter() {
    var g = "Motion Blur";
    NX.addUIGroup(g, "Kind, strength and direction of the motion");
    NX.addParameter(g, "Motion Type", "list", "Kind of motion");
    NX.setParameter(g, "Motion Type", TYPES, "Zoom", "combobox");
    slider(g, "Motion Amount", "Strength of the motion blur", 0, 100, 30);
    slider(g, "Motion Angle", "Direction of a linear motion in degrees", 0, 180, 45);
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the centre of a spin or zoom");
}

function doFilter() {
    var g = "Motion Blur";
    var i = TYPES.indexOf(NX.choice(g, "Motion Type"));
    var type = CODES[i < 0 ? 2 : i], amount = NX.value(g, "Motion Amount");
    NX.prepareEffect("motionblur");
    NX.setValue("motionType", type);
    // A linear streak is measured against the picture's size; a spin or zoom is a share of the
    // turn or of the distance from the centre, which a fifth of the slider already makes strong.
    NX.setValue("motionLevel", type == 3 ? amount / 2 : amount * 0.2);
    NX.setValue("motionAngle", NX.value(g, "Motion Angle"));
    NX.setValue("motionCenterX", NX.centerPtX());
    NX.setValue("motionCenterY", NX.centerPtY());
    if (type == 3) {
        NX.applyFinalEffect();
        return;
    }
    var moved = NX.applyEffect();

    // A spin or zoom keeps the subject at its centre sharp, as a photographer following it does.
    NX.prepareEffect("naturalmask");
    setSpot(NX.centerPtX(), NX.centerPtY(), 0.12, 0.12, 0.35);
    var sharp = NX.applyEffect();

    NX.prepareEffect("blend");
    NX.useSteps([0, moved]);
    NX.useMaskOutputOf(sharp);
    NX.applyFinalEffect();
}
