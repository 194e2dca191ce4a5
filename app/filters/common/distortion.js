// The lens distortion of the geometric distortion effect, scaled so that it always fills the frame.

// Where the effect's map takes the sample of the frame pixel (j, i) from, as an offset from the
// centre (cx, cy) at scale 1: the same formulas as the engine's radial (type 1) and tangential
// (type 2) maps, for levels kx, ky on a w x h picture.
function distortionSource(type, kx, ky, cx, cy, w, h) {
    var x0 = Math.max(cx, w - cx), y0 = Math.max(cy, h - cy);
    if (type == 1) {
        var R = kx < 0 || ky < 0 ? Math.max(Math.sqrt(x0 * x0 + y0 * y0), 1)
                                 : Math.max(Math.min(cx, w - cx, cy, h - cy), 1);
        return function (j, i) {
            var x = j - cx, y = i - cy, rho = Math.sqrt(x * x + y * y) / R;
            return [x * (kx * rho + 1 - kx), y * (ky * rho + 1 - ky)];
        };
    }
    var A = 0.3 * kx * Math.abs(kx), B = 0.3 * ky * Math.abs(ky), D = Math.sqrt(x0 * x0 + y0 * y0);
    return function (j, i) {
        var x = (j - cx) / D, y = (i - cy) / D, r2 = x * x + y * y;
        return [(A * (r2 + 2 * x * x) + 2 * B * x * y) * D + (j - cx),
                (B * (r2 + 2 * y * y) + 2 * A * x * y) * D + (i - cy)];
    };
}

// The smallest scale at which every frame pixel takes its sample from inside the picture, so that
// no part of the frame is left to the undistorted picture (or to black), wherever the centre is.
// Checked on the frame's border (where the radial map reaches farthest: the corners and the
// points in line with the centre) and on a grid inside it, with half a pixel to spare. A centre
// near an edge needs a large enlargement; it stays finite, as the space kept is at least half a
// pixel.
function fillScale(type, kx, ky, cx, cy, w, h) {
    var source = distortionSource(type, kx, ky, cx, cy, w, h);
    var scale = 1, n = 64;
    function need(j, i) {
        var s = source(j, i);
        if (s[0] > 0) scale = Math.max(scale, s[0] / Math.max(w - 1.5 - cx, 0.5));
        if (s[0] < 0) scale = Math.max(scale, -s[0] / Math.max(cx - 0.5, 0.5));
        if (s[1] > 0) scale = Math.max(scale, s[1] / Math.max(h - 1.5 - cy, 0.5));
        if (s[1] < 0) scale = Math.max(scale, -s[1] / Math.max(cy - 0.5, 0.5));
    }
    for (var a = 0; a <= n; ++a)
        for (var b = 0; b <= n; ++b) need((w - 1) * a / n, (h - 1) * b / n);
    var step = Math.max(1, Math.floor((w + h) / 2000));
    for (var j = 0; j < w; j += step) {
        need(j, 0);
        need(j, h - 1);
    }
    for (var i = 0; i < h; i += step) {
        need(0, i);
        need(w - 1, i);
    }
    var jc = Math.min(Math.max(cx, 0), w - 1), ic = Math.min(Math.max(cy, 0), h - 1);
    need(jc, 0);
    need(jc, h - 1);
    need(0, ic);
    need(w - 1, ic);
    return scale;
}

// Sets up the "geomdistortion" effect: type 1 barrel or pincushion, 2 tangential, about the
// centre (x, y) in percent, with the Horizontal and Vertical Distortion sliders (-100 to 100,
// positive bulges) and the Distortion Scale slider (50 to 150). The lowest scale just fills the
// frame; higher ones enlarge the picture further.
function setDistortion(type, x, y, horizontal, vertical, scale) {
    var w = NX.width(), h = NX.height();
    // The engine's radial map magnifies the centre for a positive level: barrel. The tangential
    // shift keeps the direction it always had.
    var sign = type == 1 ? 1 : -1;
    var kx = sign * horizontal / 100, ky = sign * vertical / 100;
    var cx = Math.floor(x * w / 100), cy = Math.floor(y * h / 100);
    var s = fillScale(type, kx, ky, cx, cy, w, h) * (1 + (scale - 50) / 500);
    NX.setValue("gDistType", type);
    NX.setValue("gDistCx", x);
    NX.setValue("gDistCy", y);
    NX.setValue("gDistLevelX", kx);
    NX.setValue("gDistLevelY", ky);
    NX.setValue("gDistScaleX", s);
    NX.setValue("gDistScaleY", s);
}
