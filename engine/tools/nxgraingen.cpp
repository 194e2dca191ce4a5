// Writes the 21 grain sample files (synthetic grain, stored scrambled) into a folder.
#include <cstdio>

#include "grainsynth.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nxgraingen FOLDER\n");
        return 2;
    }
    const int n = writeGrainSamples(argv[1]);
    if (n != 21) {
        std::fprintf(stderr, "nxgraingen: wrote %d of 21 grain samples into %s\n", n, argv[1]);
        return 1;
    }
    return 0;
}
