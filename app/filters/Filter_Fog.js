// uses: slider.js edge.js tint.js depth.js
// Fog: a milky veil rising from the bottom of the picture up to a soft edge, with the light
// diffused inside it; with a painted depth map it thickens with the distance.
NX.filtername = "Filter - Fog";
NX.provider = "Nuvex Labs";
NX.about = "A soft veil of fog rising from the bottom of the picture, thicker in the distance.";
NX.genres = ["Filter"];
NX.effectsused = ["diffusion", "naturalmask", "maskadjust", "arop", "maskadjust", "colorblend", "blend"];
NX.allowtuning = true;
NX.needsInputMask = false;

function setupFilter() {
    var g = "Fog Adjustments";
    NX.addUIGroup(g, "Density and extent of the fog");
    slider(g, "Amount", "Density of the fog", 0, 100, 60);
    slider(g, "Region Size", "Height of the dense fog from its edge of the picture, in percent", 0, 100, 45);
    slider(g, "Transition", "How softly the fog thins out upward", 0, 100, 50);
    slider(g, "Angle", "Angle of the edge of the fog; past 90 degrees either way the fog comes from the top",
           -180, 180, 0);
    slider(g, "Diffusion", "Softening of the picture inside the fog", 0, 100, 40);
    NX.addParameter(g, "Effect Position", "centerselect", "Click to move the fog up or down");
    depthMapGroup("Paint near areas dark and far areas light: far areas get more fog.");
}

function doFilter() {
    var g = "Fog Adjustments";
    NX.prepareEffect("diffusion");
    NX.setValue("softness", 0.05 + NX.value(g, "Diffusion") / 200);
    NX.setValue("diffusionLevel", Math.max(0.01, NX.value(g, "Diffusion") / 100));
    NX.setValue("lightLevel", 0.6);
    var soft = NX.applyEffect();

    var angle = NX.value(g, "Angle"), above = Math.abs(angle) > 90;
    if (above) angle = angle > 0 ? angle - 180 : angle + 180;
    var size = NX.value(g, "Region Size");
    var edge = above ? NX.centerPtY() - 50 + size : NX.centerPtY() + 50 - size;
    // Clear on the far side of the fog's edge: the edge's mask inverted.
    NX.prepareEffect("naturalmask");
    setEdge(NX.centerPtX(), edge, NX.value(g, "Transition"), angle, above);
    NX.setValue("natInverse", 1);
    var belowFree = NX.applyEffect();

    // Half the fog at the nearest depth, all of it at the farthest: 128 - depth / 2 is how much
    // the distance leaves clear.
    NX.prepareEffect("maskadjust");
    NX.setValue("maContrast", -0.5);
    NX.setValue("maBrightness", -64);
    var nearFree = NX.applyEffect();

    // Clear of fog where either says so (a screen of the two, the 8-bit form of arop).
    NX.prepareEffect("arop");
    NX.useSteps([belowFree, nearFree]);
    var clear = NX.applyEffect();

    // How much of the picture shows through the fog.
    var density = keepMask(clear, 0.85 * NX.value(g, "Amount") / 100);
    prepareColorBlend(soft, density, 27500, 28200, 29500);
    var fogged = NX.applyEffect();

    // Where it is clear the picture stays as it was, undiffused.
    NX.prepareEffect("blend");
    NX.useSteps([0, fogged]);
    NX.useMaskOutputOf(clear);
    NX.applyFinalEffect();
}
