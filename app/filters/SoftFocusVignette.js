// Soft Focus Vignette: blurs the picture through a round lens aperture, then darkens the
// blurred picture outside the mask.
NX.filtername = "Soft Focus Vignette";
NX.provider = "Nuvex Labs";
NX.about = "Lens blur through a round aperture followed by a vignette outside the mask.";
NX.genres = ["Lens"];
NX.effectsused = ["lensblur", "vignette2"];
NX.allowtuning = true;
NX.needsInputMask = true;

function setupFilter() {
    NX.addUIGroup("Lens Blur", "Blur through a round aperture");
    NX.addParameter("Lens Blur", "Amount", "slider", "Strength of the blur");
    NX.setParameter("Lens Blur", "Amount", 0, 1, 0.25, "%3.2f");
    NX.addParameter("Lens Blur", "Aperture Size", "slider", "Diameter of the aperture in pixels");
    NX.setParameter("Lens Blur", "Aperture Size", 11, 201, 101, "%3.0f");
    NX.addUIGroup("Vignette", "Darkening outside the mask");
    NX.addParameter("Vignette", "Strength", "slider", "How dark the vignette is");
    NX.setParameter("Vignette", "Strength", 0, 1, 1, "%3.2f");
}

function doFilter() {
    NX.prepareEffect("lensblur");
    NX.setValue("amount", NX.value("Lens Blur", "Amount"));
    NX.setValue("apertureSize", NX.value("Lens Blur", "Aperture Size"));
    NX.applyEffect();

    NX.prepareEffect("vignette2");
    NX.useOutputOf(1);
    NX.setValue("v2Amount", NX.value("Vignette", "Strength"));
    NX.applyFinalEffect();
}
