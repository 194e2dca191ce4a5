#pragma once
// Loops over fewer pixels than this run on the calling thread: forking and joining the
// workers would cost more than the work, many times over in the leaf-by-leaf solves.
inline bool manyPixels(long long pixels) { return pixels > (1LL << 16); }
