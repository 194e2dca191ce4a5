#pragma once
// Constant-byte raster shapes in an 8-bit plane of width x height (rows `step` bytes apart),
// clipped to the plane.

// Columns x0..x1 (either order, both included) of row y. 1 when a byte was written, else 0.
int fillSpan_8u(unsigned char* buf, int step, int width, int height, int x0, int x1, int y,
                unsigned char value);
// Disc of radius r: row cy + i spans cx +- trunc(sqrt(r*r - i*i) + 0.49); r = 0 is one pixel.
// 0 for r < 0 or a single pixel outside the plane, else 1.
int fillDisc_8u(unsigned char* buf, int step, int width, int height, int cx, int cy, int r,
                unsigned char value);
// Chain of discs of radius r from (x0, y0) to (x1, y1), one per column (flat lines) or row
// (steep lines), positions rounded by + 0.49999 and truncation. Returns 1.
int drawThickLine_8u(unsigned char* buf, int step, int width, int height, int x0, int y0, int x1, int y1,
                     int r, unsigned char value);
