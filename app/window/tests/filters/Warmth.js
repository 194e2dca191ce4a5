// A tone filter for the window's tests.
NX.filtername = "Filter - Warmth";
NX.provider = "Nuvex Labs";
NX.about = "Warms the picture.";
NX.genres = ["Filter"];
NX.effectsused = ["adjustment"];
NX.allowtuning = true;

function setupFilter() {
    NX.addUIGroup("Warmth", "Colour of the light");
    NX.addParameter("Warmth", "Brightness", "slider", "Brightness");
    NX.setParameter("Warmth", "Brightness", -1, 1, 0.3, "%3.2f");
}

function doFilter() {
    NX.prepareEffect("adjustment");
    NX.setValue("brightness", NX.value("Warmth", "Brightness"));
    NX.applyFinalEffect();
}
