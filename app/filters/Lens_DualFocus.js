// uses: slider.js focus.js
// Dual focus: two sharp areas, at the last two picked points, in one soft blur.
NX.filtername = "Lens - Dual Focus";
NX.provider = "Nuvex Labs";
NX.about = "Two sharp areas at the last two picked points inside a soft blur.";
NX.genres = ["Lens"];
NX.effectsused = ["naturalmask", "naturalmask", "arop", "lensblur"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var d = "Dual Focus Adjustments";
    NX.addUIGroup(d, "The focus points, the blur and its transition");
    NX.addParameter(d, "Next Focus Pt", "centerselect", "Click to place the next of the two sharp areas");
    slider(d, "Blur Amount", "Strength of the blur", 0, 100, 60);
    slider(d, "Transition", "Softness of the change from sharp to blurred", 0, 100, 40);
    var a = "Focus Area 1 Size";
    NX.addUIGroup(a, "Size of the first sharp area");
    slider(a, "Focus Width 1", "Width of the first sharp area", 0, 100, 20);
    slider(a, "Focus Height 1", "Height of the first sharp area", 0, 100, 20);
    var b = "Focus Area 2 Size";
    NX.addUIGroup(b, "Size of the second sharp area");
    slider(b, "Focus Width 2", "Width of the second sharp area", 0, 100, 20);
    slider(b, "Focus Height 2", "Height of the second sharp area", 0, 100, 20);
}

// Ellipse: 255 inside the sharp area, 0 far from it.
function area(x, y, w, h, t) {
    NX.prepareEffect("naturalmask");
    setFocusSpot(x, y, w, h, t);
    return NX.applyEffect();
}

function doFilter() {
    var d = "Dual Focus Adjustments", a = "Focus Area 1 Size", b = "Focus Area 2 Size";
    var x1 = NX.previousCenterPtX(0), y1 = NX.previousCenterPtY(0);
    var x2 = NX.previousCenterPtX(1), y2 = NX.previousCenterPtY(1);
    // Until two points have been picked the areas sit left and right of the middle.
    if (x1 == x2 && y1 == y2) {
        x1 = 30;
        x2 = 70;
    }
    var t = NX.value(d, "Transition");
    var first = area(x1, y1, NX.value(a, "Focus Width 1"), NX.value(a, "Focus Height 1"), t);
    var second = area(x2, y2, NX.value(b, "Focus Width 2"), NX.value(b, "Focus Height 2"), t);

    // Sharp where either area says so (a screen of the two, the 8-bit form of arop).
    NX.prepareEffect("arop");
    NX.useSteps([first, second]);
    var sharpness = NX.applyEffect();

    NX.prepareEffect("lensblur");
    NX.useMaskOutputOf(sharpness);
    NX.setValue("apertureShape", 0);
    NX.setValue("creamy", 0.4);
    NX.setValue("amount", NX.value(d, "Blur Amount") / 100);
    NX.setValue("highlightBoost", 0);
    NX.applyFinalEffect();
}
