// uses: slider.js focus.js
// Streak filter: streaks of motion across the picture outside a sharp area round the chosen
// centre.
NX.filtername = "Filter - Streak";
NX.provider = "Nuvex Labs";
NX.about = "Motion streaks across the picture outside a sharp area.";
NX.genres = ["Filter"];
NX.effectsused = ["motionblur", "naturalmask", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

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
    var sw = spotSize(NX.value(g, "Focus Width")), sh = spotSize(NX.value(g, "Focus Height"));
    setSpot(NX.centerPtX(), NX.centerPtY(), sw, sh, 0.01 + 0.3 * (1 - Math.max(sw, sh)));
    var sharp = NX.applyEffect();

    // The original where the mask is high, the streaks elsewhere.
    NX.prepareEffect("blend");
    NX.useSteps([0, streaked]);
    NX.useMaskOutputOf(sharp);
    NX.applyFinalEffect();
}
