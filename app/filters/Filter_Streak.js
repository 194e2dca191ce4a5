// Streak filter: streaks of motion across the picture outside a sharp area round the chosen
// centre.
NX.filtername = "Filter - Streak";
NX.provider = "Nuvex Labs";
NX.about = "Motion streaks across the picture outside a sharp area.";
NX.genres = ["Filter"];
NX.effectsused = ["motionblur", "naturalmask", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

function slider(g, name, tip, min, max, def) {
    NX.addParameter(g, name, "slider", tip);
    NX.setParameter(g, name, min, max, def, "%3.0f");
}

function setupFilter() {
    var g = "Streak Filter Adjustments";
    NX.addUIGroup(g, "Length and direction of the streaks and the sharp area");
    slider(g, "Motion Amount", "Length of the streaks", 0, 100, 40);
    slider(g, "Motion Angle", "Direction of the streaks in degrees", 0, 180, 0);
    slider(g, "Focus Width", "Width of the sharp area", 0, 100, 30);
    slider(g, "Focus Height", "Height of the sharp area", 0, 100, 30);
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the sharp area");
}

function doFilter() {
    var g = "Streak Filter Adjustments";
    NX.prepareEffect("motionblur");
    NX.setValue("motionType", 3);
    NX.setValue("motionLevel", NX.value(g, "Motion Amount"));
    NX.setValue("motionAngle", NX.value(g, "Motion Angle"));
    var streaked = NX.applyEffect();

    NX.prepareEffect("naturalmask");
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", NX.centerPtY());
    NX.setValue("natCenterCol", NX.centerPtX());
    NX.setValue("natWidth", 0.25 + NX.value(g, "Focus Width") / 50);
    NX.setValue("natHeight", 0.25 + NX.value(g, "Focus Height") / 50);
    NX.setValue("natFeather", 0.25);
    var sharp = NX.applyEffect();

    // The original where the mask is high, the streaks elsewhere.
    NX.prepareEffect("blend");
    NX.useSteps([0, streaked]);
    NX.useMaskOutputOf(sharp);
    NX.applyFinalEffect();
}
