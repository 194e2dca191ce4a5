// The tone of the whole picture. Needs slider.js.

// The "Image Adjustments" group: brightness, contrast and saturation sliders (-100 to 100) with
// their defaults.
function imageAdjustments(brightness, contrast, saturation) {
    var a = "Image Adjustments";
    NX.addUIGroup(a, "Tone of the whole picture");
    slider(a, "Brightness", "Brightness", -100, 100, brightness);
    slider(a, "Contrast", "Contrast", -100, 100, contrast);
    slider(a, "Saturation", "Saturation", -100, 100, saturation);
}

// The adjustment effect's brightness, contrast and saturation from the sliders of group g whose
// names end in `suffix` (none if not given).
function setTone(g, suffix) {
    suffix = suffix || "";
    NX.setValue("brightness", NX.value(g, "Brightness" + suffix) / 100);
    NX.setValue("contrast", NX.value(g, "Contrast" + suffix) / 100);
    NX.setValue("saturation", NX.value(g, "Saturation" + suffix) / 100);
}
