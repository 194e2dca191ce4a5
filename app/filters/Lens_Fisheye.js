// uses: slider.js tone.js
// Fisheye lens: a bulging, magnified middle with the edges bent round it.
NX.filtername = "Lens - Fisheye";
NX.provider = "Nuvex Labs";
NX.about = "The bulging view of a fisheye lens round the chosen centre.";
NX.genres = ["Lens"];
NX.effectsused = ["fisheye", "adjustment"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var f = "FishEye Adjustments";
    NX.addUIGroup(f, "Strength and centre of the distortion");
    slider(f, "Distortion Amount", "Strength of the fisheye distortion", 0, 100, 60);
    NX.addParameter(f, "Effect Center", "centerselect", "Click to place the centre of the distortion");
    imageAdjustments(0, 10, 10);
}

function doFilter() {
    var f = "FishEye Adjustments", a = "Image Adjustments";
    NX.prepareEffect("fisheye");
    NX.setValue("flType", 1);
    NX.setValue("flCenterX", NX.centerPtX());
    NX.setValue("flCenterY", NX.centerPtY());
    NX.setValue("flLevel", NX.value(f, "Distortion Amount") / 100);
    var bent = NX.applyEffect();

    NX.prepareEffect("adjustment");
    NX.useOutputOf(bent);
    setTone(a);
    NX.applyFinalEffect();
}
