// uses: slider.js
// Reflector: the light of a gold or silver reflector card thrown across the picture from one
// side.
NX.filtername = "Filter - Reflector";
NX.provider = "Nuvex Labs";
NX.about = "The warm or neutral light of a reflector card thrown across the picture.";
NX.genres = ["Filter"];
NX.effectsused = ["reflector"];
NX.allowtuning = true;
NX.needsInputMask = false;

var TYPES = ["Gold", "Silver"];

function setupFilter() {
    var g = "Reflector adjustments";
    NX.addUIGroup(g, "Kind, strength and direction of the reflected light");
    NX.addParameter(g, "Type", "list", "Gold gives warm light, silver neutral light");
    NX.setParameter(g, "Type", TYPES, "Gold", "combobox");
    slider(g, "Strength", "Strength of the reflected light", 0, 100, 50);
    slider(g, "Transition", "Softness of the edge of the light", 0, 100, 50);
    slider(g, "Position", "How far the light reaches into the picture", 0, 100, 50);
    slider(g, "Angle", "Direction the light comes from, in degrees", 0, 360, 90);
}

function doFilter() {
    var g = "Reflector adjustments";
    NX.prepareEffect("reflector");
    NX.setValue("type", NX.choice(g, "Type") == "Silver" ? 2 : 0);
    NX.setValue("intensity", NX.value(g, "Strength") / 100);
    NX.setValue("falloff", NX.value(g, "Transition") / 100);
    NX.setValue("position", NX.value(g, "Position") / 100);
    NX.setValue("direction", NX.value(g, "Angle"));
    NX.applyFinalEffect();
}
