// uses: slider.js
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
    slider(g, "Softness", "How far the glow spreads", 0, 100, 40);
    slider(g, "Diffusion", "How much of the glow covers the sharp picture", 0, 100, 55);
    slider(g, "Edge Transition", "Low values let only the brightest parts glow", 0, 100, 50);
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
