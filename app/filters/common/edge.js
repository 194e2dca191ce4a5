// The natural mask's band as a graduated filter's edge across the picture.

// Sets the natural mask to full strength on one side of an edge through (col, row) percent,
// above it when `above` is set and below it otherwise, falling off beyond it over `transition`
// percent of the height; `angle` tilts the edge, in degrees.
function setEdge(col, row, transition, angle, above) {
    var line = above ? row - 100 : row + 100, reach = Math.max(Math.abs(line), Math.abs(line - 100));
    var fe = Math.max(0.5, transition) / 2 / reach;
    NX.setValue("natType", 1);
    NX.setValue("natCenterRow", line);
    NX.setValue("natCenterCol", col);
    NX.setValue("natRotation", -angle);
    NX.setValue("natFeather", fe);
    NX.setValue("natWidth", 100 / reach + fe);
    NX.setValue("natHeight", 1);
}

// The step of `effect` (naturalmask, or gradcolor, which takes the same mask settings) at full
// strength above the edge.
function edgeMask(effect, col, row, transition, angle) {
    NX.prepareEffect(effect);
    setEdge(col, row, transition, angle, true);
    return NX.applyEffect();
}
