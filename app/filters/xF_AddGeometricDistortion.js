// uses: slider.js distortion.js
// Lens distortion: barrel, pincushion or tangential distortion round the chosen centre.
NX.filtername = "xF Add Geometric Distortion";
NX.provider = "Nuvex Labs";
NX.about = "Barrel, pincushion or tangential lens distortion.";
NX.genres = ["xF"];
NX.effectsused = ["geomdistortion"];
NX.allowtuning = true;
NX.needsInputMask = false;

var TYPES = ["Barrel / Pincushion", "Tangential"];

function setupFilter() {
    var g = "Distortion Adjustments";
    NX.addUIGroup(g, "Kind, strength and centre of the distortion");
    NX.addParameter(g, "Type", "list", "Kind of lens distortion");
    NX.setParameter(g, "Type", TYPES, "Barrel / Pincushion", "combobox");
    slider(g, "Horizontal Distortion", "Positive bulges (barrel), negative pinches (pincushion)",
           -100, 100, 20);
    slider(g, "Vertical Distortion", "Positive bulges (barrel), negative pinches (pincushion)",
           -100, 100, 20);
    slider(g, "Distortion Scale", "Enlarges the distorted picture past the frame, which it always fills", 50,
           150, 115);
    NX.addParameter(g, "Distortion Center", "centerselect", "Click to place the centre of the distortion");
}

function doFilter() {
    var g = "Distortion Adjustments";
    NX.prepareEffect("geomdistortion");
    setDistortion(NX.choice(g, "Type") == "Tangential" ? 2 : 1, NX.centerPtX(), NX.centerPtY(),
                  NX.value(g, "Horizontal Distortion"), NX.value(g, "Vertical Distortion"),
                  NX.value(g, "Distortion Scale"));
    NX.applyFinalEffect();
}
