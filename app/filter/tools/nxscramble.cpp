// nxscramble IN OUT: writes the scrambled (or, applied again, the plain) form of a filter
// script. The build runs it over the readable scripts kept in the repository.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../NXScriptScramble.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nxscramble IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "nxscramble: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nxScrambleBytes(bytes.data(), bytes.size());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "nxscramble: cannot write %s\n", argv[2]);
        return 1;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
