// The painted depth map of the depth-of-field filters. Needs slider.js.

// The group of the depth map brush; `tip` says how to paint it.
function depthMapGroup(tip) {
    var d = "Depth Map";
    NX.addUIGroup(d, "Paint how far each part of the picture is", false);
    NX.addParameter(d, "Depth Map Brush", "smartmasktool", tip);
}

// The group f choosing the depth in focus and how deep the sharp zone is (`dof` by default).
function focalPlaneGroup(f, dof) {
    NX.addUIGroup(f, "Which depth is in focus and how deep the sharp zone is");
    NX.addParameter(f, "Select Focal Plane", "centerselect", "Click on the part of the picture to keep in focus");
    slider(f, "Focal Plane Position", "Depth in focus (0 near, 255 far)", 0, 255, 0);
    slider(f, "Depth of Field", "Range of depths that stay sharp", 0, 255, dof);
}
