#pragma once
// The engine's process-wide pseudo-random generator, behind the dithers and random windows of
// the kernels. It is the engine's own rather than the C library's: on glibc rand() shares its
// state with random(), which other libraries in the process reseed from the clock (the script
// engine of the program does when it starts), so the same picture would come out differently
// on every run. The sequence is that of glibc's rand() after srand(seed), starting at seed 1.
namespace nx {

// The next value, 0 .. 2^31 - 1. Safe to call from several threads; the draws are then handed
// out in whatever order the threads come.
int rand();

// Restarts the sequence; seed 0 is taken as 1, as by srand.
void srand(unsigned seed);

}  // namespace nx
