// Diffusion filter: a soft glow spreading from the light parts of the picture over the sharp
// image, as a diffusion glass in front of the lens gives.
NX.filtername = "Filter - Diffusion";
NX.provider = "Nuvex Labs";
NX.about = "A soft glow round the light parts of the picture, as a diffusion filter gives.";
NX.genres = ["Filter"];
NX.effectsused = ["diffusion"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Diffusion Adjustments";
    NX.addUIGroup(g, "Strength and spread of the glow");
    NX.addParameter(g, "Softness", "slider", "How far the glow spreads");
    NX.setParameter(g, "Softness", 0, 100, 40, "%3.0f");
    NX.addParameter(g, "Diffusion", "slider", "How much of the glow covers the sharp picture");
    NX.setParameter(g, "Diffusion", 0, 100, 55, "%3.0f");
    NX.addParameter(g, "Edge Transition", "slider", "Low values let only the brightest parts glow");
    NX.setParameter(g, "Edge Transition", 0, 100, 50, "%3.0f");
}

function doFilter() {
    var g = "Diffusion Adjustments";
    NX.prepareEffect("diffusion");
    NX.setValue("softness", NX.value(g, "Softness") / 100);
    NX.setValue("diffusionLevel", NX.value(g, "Diffusion") / 100);
    NX.setValue("lightLevel", NX.value(g, "Edge Transition") / 100);
    NX.setValue("darkLevel", NX.value(g, "Edge Transition") / 100);
    NX.applyFinalEffect();
}
