// uses: slider.js
// Split prism: several shifted copies of the picture, each in its own segment round the chosen
// centre, as a multi-faceted prism in front of the lens gives.
NX.filtername = "Lens - Split Prism";
NX.provider = "Nuvex Labs";
NX.about = "Shifted copies of the picture in segments round the centre, as a prism lens gives.";
NX.genres = ["Lens"];
NX.effectsused = ["prism"];
NX.allowtuning = true;
NX.needsInputMask = false;

var SPLITS = ["2", "3", "4", "5", "6"];
var TYPES = ["Circular", "Linear"];

function setupFilter() {
    var g = "Split Prism Adjustments";
    NX.addUIGroup(g, "Number, spread and blending of the copies");
    NX.addParameter(g, "Prism Splits", "list", "Number of copies");
    NX.setParameter(g, "Prism Splits", SPLITS, "3", "combobox");
    slider(g, "Mixing Level", "How softly the segments blend into one another", 0, 100, 30);
    slider(g, "Radius", "How far apart the copies are", 0, 100, 20);
    slider(g, "Rotation", "Rotation of the arrangement in degrees", 0, 360, 45);
    NX.addParameter(g, "Type", "list", "Copies round a circle or along a line");
    NX.setParameter(g, "Type", TYPES, "Circular", "combobox");
    NX.addParameter(g, "Effect Center", "centerselect", "Click to place the centre of the prism");
}

function doFilter() {
    var g = "Split Prism Adjustments";
    NX.prepareEffect("prism");
    NX.setValue("numOfSplits", parseInt(NX.choice(g, "Prism Splits"), 10) || 3);
    NX.setValue("type", NX.choice(g, "Type") == "Linear" ? 1 : 0);
    NX.setValue("mixLevel", NX.value(g, "Mixing Level") / 50);
    NX.setValue("radius", NX.value(g, "Radius") / 200);
    NX.setValue("rotation", NX.value(g, "Rotation"));
    NX.setValue("centerRow", NX.centerPtY());
    NX.setValue("centerCol", NX.centerPtX());
    NX.applyFinalEffect();
}
