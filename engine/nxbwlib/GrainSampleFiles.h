#pragma once
// What the engine and the tool that writes the grain sample files agree on: the file name of
// each film stock, and the byte stream the stored pixels are combined with by exclusive-or.
#include <cstddef>
#include <cstdint>
#include <random>

constexpr int kGrainTypes = 21;
constexpr int kGrainSampleSide = 512;

inline const char* grainSampleName(int grainType) {
    static const char* const names[kGrainTypes] = {
        "//Efke_KB_ISO25.tif",
        "//Efke_KB_ISO50.tif",
        "//Efke_KB_ISO100.tif",
        "//Fomapan_ProfilineClassic_ISO100.tif",
        "//Fuji_Neopan_100_ACROS_ISO100.tif",
        "//Fuji_Neopan_400_Presto_ISO400.tif",
        "//Ilford_Delta_3200.tif",
        "//Ilford_Pan_F_Plus_ISO50.tif",
        "//Kentmere_ISO100.tif",
        "//Kodak_TMax_Pro_ISO_100.tif",
        "//Kodak_TMax_Pro_ISO3200.tif",
        "//Rollei_Pan_ISO25.tif",
        "//Kodak_TriX_ISO400.tif",
        "//Kodak_Pro_PlusX_ISO125.tif",
        "//Kodak_Pro_BW400CN_ISO400.tif",
        "//Kodak_TMax_Pro_ISO400.tif",
        "//Ilford_XP2_Super_ISO400.tif",
        "//Ilford_HP5_Plus_ISO400.tif",
        "//Ilford_FP4_Plus_ISO125.tif",
        "//Kentmere_ISO400.tif",
        "//Ilford_Delta_400_Pro.tif",
    };
    return grainType >= 0 && grainType < kGrainTypes ? names[grainType] : nullptr;
}

// Restarted from the same seed for every file, so every read undoes the same stream.
inline void grainScrambleStream(std::uint8_t* out, std::size_t n) {
    std::mt19937 gen(0x4e584752u);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(gen() >> 24);
}
