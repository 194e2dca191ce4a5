// A colour laid over the picture through a mask: colorblend keeps the picture where the mask is
// 255 and takes the colour where it is 0.

// The mask of step `mask` lifted so that it keeps all of the picture where it is 255 and 1 - k
// of it where it is 0 (maskadjust maps m to about k m + 255 (1 - k)); k from 0 to 1 is the
// strength of the colour.
function keepMask(mask, k) {
    NX.prepareEffect("maskadjust");
    NX.useMaskOutputOf(mask);
    NX.setValue("maContrast", k);
    NX.setValue("maBrightness", Math.floor(127 - 127 * k));
    return NX.applyEffect();
}

// Prepares the blend of the picture of step `image` with the colour (r, g, b) through the mask
// of step `mask`; the caller applies it, as a step or as the final one.
function prepareColorBlend(image, mask, r, g, b) {
    NX.prepareEffect("colorblend");
    NX.useOutputOf(image);
    NX.useMaskOutputOf(mask);
    NX.setValue("rValue", r);
    NX.setValue("gValue", g);
    NX.setValue("bValue", b);
}
