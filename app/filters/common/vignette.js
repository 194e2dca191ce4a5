// The vignette shape of the vignette filters.

// Applies the "vignette" effect for a Size and a Transition slider (0 to 100 each) and returns
// its step: 255 in the middle, falling to 0 at the corners. Size runs from a middle a fifth of the
// picture across (a smaller one is all blur, and one of no pixels no vignette at all) to one that
// reaches the edges, so the corners lighten steadily as it grows. The vignette is drawn small and
// scaled up, so even the hardest transition keeps a little blur: a sharp edge would come out as a
// staircase.
function vignetteShape(size, transition) {
    NX.prepareEffect("vignette");
    NX.setValue("vigSize", 0.2 + 0.8 * size / 100);
    NX.setValue("feather", 0.05 + 0.95 * transition / 100);
    NX.setValue("roundness", 0.6);
    return NX.applyEffect();
}
