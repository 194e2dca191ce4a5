// A centre-focus blur for the window's tests: sharp around the focus centre, blurred outside.
NX.filtername = "Lens - Creative Blur";
NX.provider = "Nuvex Labs";
NX.about = "Blur outside a focus area around the centre.";
NX.genres = ["Lens"];
NX.effectsused = ["customblur"];
NX.allowtuning = true;

function setupFilter() {
    NX.addUIGroup("Blur", "Blur outside the focus area");
    NX.addParameter("Blur", "Amount", "slider", "Strength of the blur");
    NX.setParameter("Blur", "Amount", 0, 1, 0.6, "%3.2f");
    NX.addParameter("Blur", "Aperture Size", "slider", "Diameter of the aperture in pixels");
    NX.setParameter("Blur", "Aperture Size", 11, 201, 41, "%3.0f");
}

function doFilter() {
    NX.prepareEffect("customblur");
    NX.setValue("natBlurAmount", NX.value("Blur", "Amount"));
    NX.setValue("apertureSize", NX.value("Blur", "Aperture Size"));
    NX.setValue("natWidth", 0.6);
    NX.setValue("natHeight", 0.6);
    NX.setValue("natFeather", 0.1);
    NX.applyFinalEffect();
}
