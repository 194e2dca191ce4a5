// uses: slider.js depth.js aperture.js
// SLR lens bokeh: the depth-of-field blur of a wide-open lens from a painted depth map.
NX.filtername = "Bokeh - SLR Lens";
NX.provider = "Nuvex Labs";
NX.about = "Depth-of-field blur of a wide-open SLR lens from a painted depth map.";
NX.genres = ["Bokeh"];
NX.effectsused = ["doflensblur", "doflensblurcustom"];
NX.allowtuning = true;
NX.needsInputMask = true;

// "Load Mask" lets the user pick an aperture image of their own.
var APERTURES = SHAPES.concat(["Load Mask"]);

function setupFilter() {
    depthMapGroup("Paint near areas dark and far areas light.");

    var f = "Focal Plane Adjustments";
    focalPlaneGroup(f, 30);
    slider(f, "Foreground Blur Amount", "Blur in front of the focal plane", 0, 100, 40);
    slider(f, "Background Blur Amount", "Blur behind the focal plane", 0, 100, 60);

    var l = "Lens Characteristics";
    lensGroup(l, APERTURES, "Number of aperture blades, or Load Mask for an aperture image",
              {shape: "Heptagon", curvature: 30, rotation: 0, creamy: 20, aberration: 10});
}

function doFilter() {
    var f = "Focal Plane Adjustments", l = "Lens Characteristics";
    if (NX.choice(l, "Aperture Shape") == "Load Mask") {
        // The picked image is read in colour into the three aperture planes.
        NX.prepareEffect("doflensblurcustom");
        NX.setValue("custType", 1);
        NX.setValue("custApRotation", NX.value(l, "Rotation"));
        NX.setValue("custApCreamy", NX.value(l, "Creamy") / 100);
        NX.setValue("custApCA", NX.value(l, "Chromatic Aberration") / 100);
    } else {
        NX.prepareEffect("doflensblur");
        setAperture(l, "Heptagon");
    }
    NX.setValue("dofFocus", NX.value(f, "Focal Plane Position"));
    NX.setValue("dof", NX.value(f, "Depth of Field"));
    NX.setValue("dofFGAmount", NX.value(f, "Foreground Blur Amount") / 100);
    NX.setValue("dofBGAmount", NX.value(f, "Background Blur Amount") / 100);
    setHighlights(l, "dofHiliteBoost", "dofHiliteTH");
    NX.applyFinalEffect();
}
