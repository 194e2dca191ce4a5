// Motion lens: a linear, spinning or zooming motion blur round the chosen centre.
NX.filtername = "Lens - Motion";
NX.provider = "Nuvex Labs";
NX.about = "Linear, spin or zoom motion blur.";
NX.genres = ["Lens"];
NX.effectsused = ["motionblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

var TYPES = ["Linear", "Spin", "Zoom", "Spin and Zoom"];
var CODES = [3, 0, 1, 2];

function setupFilter() {
    var g = "Motion Blur";
    NX.addUIGroup(g, "Kind, strength and direction of the motion");
    NX.addParameter(g, "Motion Type", "list", "Kind of motion");
    NX.setParameter(g, "Motion Type", TYPES, "Zoom", "combobox");
    NX.addParameter(g, "Motion Amount", "slider", "Strength of the motion blur");
    NX.setParameter(g, "Motion Amount", 0, 100, 30, "%3.0f");
    NX.addParameter(g, "Motion Angle", "slider", "Direction of a linear motion in degrees");
    NX.setParameter(g, "Motion Angle", 0, 180, 45, "%3.0f");
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the centre of a spin or zoom");
}

function doFilter() {
    var g = "Motion Blur";
    var i = TYPES.indexOf(NX.choice(g, "Motion Type"));
    NX.prepareEffect("motionblur");
    NX.setValue("motionType", CODES[i < 0 ? 2 : i]);
    // A linear streak is measured against the picture's size; a spin or zoom is a share of the
    // turn or of the distance from the centre, which a third of the slider already makes strong.
    var amount = NX.value(g, "Motion Amount");
    NX.setValue("motionLevel", CODES[i < 0 ? 2 : i] == 3 ? amount / 2 : amount * 0.3);
    NX.setValue("motionAngle", NX.value(g, "Motion Angle"));
    NX.setValue("motionCenterX", NX.centerPtX());
    NX.setValue("motionCenterY", NX.centerPtY());
    NX.applyFinalEffect();
}
