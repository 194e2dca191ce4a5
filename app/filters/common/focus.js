// The sharp ellipse of the natural mask round a focus point.

// Sets the natural mask to a sharp ellipse about (x, y) percent of half-axes sw and sh (fractions
// of half the picture's diagonal) that falls off over t beyond its edge. The mask measures
// distances against the farthest corner, so an ellipse away from the middle is scaled back to
// keep its size; it scales them by the width as well, hence the root.
function setSpot(x, y, sw, sh, t) {
    NX.setValue("natType", 0);
    NX.setValue("natCenterRow", y);
    NX.setValue("natCenterCol", x);
    var dx = Math.max(x, 100 - x), dy = Math.max(y, 100 - y);
    var reach = Math.sqrt(dx * dx + dy * dy) / Math.sqrt(5000);
    sw /= reach;
    sh /= reach;
    t /= reach;
    var w = Math.sqrt(sw + t);
    NX.setValue("natWidth", w);
    NX.setValue("natHeight", sh * w / sw);
    NX.setValue("natFeather", t / w);
}

// A focus slider (0 to 100) as a half-axis: from a small spot to most of the picture, the
// corners still outside it.
function spotSize(v) {
    return 0.03 + 0.72 * v / 100;
}

// setSpot from a focus width, height and transition slider (0 to 100 each). At the longest
// transition the fall-off ends just at the corners.
function setFocusSpot(x, y, width, height, transition) {
    var sw = spotSize(width), sh = spotSize(height);
    setSpot(x, y, sw, sh, (0.02 + 0.48 * transition / 100) * (1 - Math.max(sw, sh)));
}
