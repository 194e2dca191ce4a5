#include <gtest/gtest.h>

#include <string>

#include "nuvexcom.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// Samples of plane p along the centre row that reach half of the plane's centre value: the
// width of the aperture shape through its middle.
int halfWidth(const NXPImage& r, int p) {
    const int cy = r.height / 2, peak = sample(r, p, r.width / 2, cy);
    int n = 0;
    for (int x = 0; x < r.width; ++x) n += 2 * sample(r, p, x, cy) >= peak;
    return n;
}

}  // namespace

TEST(LensAperture, DefaultApertureGivesThreeEqualFlatPlanes) {
    NXPImage ap{};
    Releaser rel{{&ap}};
    // The plug-in's fixed-aperture call: size 101, five blades, no colour fringe, no progress.
    ASSERT_EQ(nxLensAperture(nullptr, &ap, 101, 5, 0.0f, 0.0f, 0.0f, 0.0f), 1);
    ASSERT_EQ(ap.type, IMTYPE_16S);
    ASSERT_EQ(ap.numPlane, 3);
    ASSERT_EQ(ap.width, 101);
    ASSERT_EQ(ap.height, 101);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) {
            ASSERT_EQ(sample(ap, 1, x, y), sample(ap, 0, x, y));
            ASSERT_EQ(sample(ap, 2, x, y), sample(ap, 0, x, y));
        }
    // A flat profile (creamy 0) is 255 x 128 inside and 0 in the corners.
    EXPECT_EQ(sample(ap, 0, 50, 50), 255 * 128);
    EXPECT_EQ(sample(ap, 0, 0, 0), 0);
    EXPECT_EQ(sample(ap, 0, 100, 100), 0);
}

TEST(LensAperture, PlaneRadiiFollowTheAberrationScale) {
    // A disc drawn on a 201-pixel canvas with radius scale * 100, halved into the plane:
    // radius 50 * (0.8 + (k - 1) * 0.2 * aberration).
    struct Case {
        float aberration;
        int radius[3];
    } cases[] = {{0.0f, {40, 40, 40}}, {1.0f, {30, 40, 50}}, {-0.5f, {45, 40, 35}}};
    for (const Case& c : cases) {
        NXPImage ap{};
        Releaser rel{{&ap}};
        ASSERT_EQ(nxLensAperture(nullptr, &ap, 101, 0, 0.0f, 0.0f, 0.0f, c.aberration), 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(halfWidth(ap, k), 2 * c.radius[k] + 1, 2) << c.aberration << k;
    }
}

TEST(LensAperture, RefusesAMissingRecordOrASizeBelowOne) {
    NXPImage ap = constRecord(IMTYPE_16S, 5, 5, 3, 1);
    Releaser rel{{&ap}};
    nx::traceReset();
    EXPECT_EQ(nxLensAperture(nullptr, &ap, 0, 5, 0.0f, 0.0f, 0.0f, 0.0f), -6);
    EXPECT_EQ(ap.numPlane, 0);
    EXPECT_EQ(ap.plane[0], nullptr);
    EXPECT_EQ(nxLensAperture(nullptr, nullptr, 11, 5, 0.0f, 0.0f, 0.0f, 0.0f), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxLensAperture - !aperture_p"), std::string::npos);
    // The smallest aperture holds one sample per plane.
    ASSERT_EQ(nxLensAperture(nullptr, &ap, 1, 5, 0.0f, 0.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(ap.width * ap.height * ap.numPlane, 3);
}

TEST(LensAperture, AnExtremeBladeCurvatureBendsLikeALargeOne) {
    // Outward arcs of a vanishing radius either way: 3.4e38 draws what 1e6 draws, and the
    // largest negative value what -1e6 draws.
    for (float sign : {1.0f, -1.0f}) {
        NXPImage huge{}, large{};
        Releaser rel{{&huge, &large}};
        ASSERT_EQ(nxLensAperture(nullptr, &huge, 41, 5, sign * 3.4e38f, 0.0f, 0.0f, 0.0f), 1);
        ASSERT_EQ(nxLensAperture(nullptr, &large, 41, 5, sign * 1.0e6f, 0.0f, 0.0f, 0.0f), 1);
        EXPECT_EQ(maxDiff(huge, large), 0) << sign;
    }
}

TEST(ModifyAperture, ReshapesAndScalesEachPlane) {
    NXPImage ap{};
    Releaser rel{{&ap}};
    // From a flat disc of radius 40 the flat profile keeps the disc; the colour-fringe scale
    // 0.8 + (k - 1) * 0.2 * aberration then shrinks or keeps each plane.
    struct Case {
        float aberration;
        int radius[3];
    } cases[] = {{0.0f, {32, 32, 32}}, {1.0f, {24, 32, 40}}};
    for (const Case& c : cases) {
        ASSERT_EQ(nxLensAperture(nullptr, &ap, 101, 0, 0.0f, 0.0f, 0.0f, 0.0f), 1);
        ASSERT_EQ(nxModifyAperture(nullptr, &ap, 0.0f, 0.0f, c.aberration), 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(halfWidth(ap, k), 2 * c.radius[k] + 1, 2) << c.aberration << k;
    }
}

TEST(ModifyAperture, RefusesRecordsItCannotReshape) {
    NXPImage grey = constRecord(IMTYPE_8U, 9, 9, 3, 1), one = constRecord(IMTYPE_16S, 9, 9, 1, 1);
    Releaser rel{{&grey, &one}};
    nx::traceReset();
    EXPECT_EQ(nxModifyAperture(nullptr, nullptr, 0.0f, 0.0f, 0.0f), -6);
    EXPECT_EQ(std::string(getErrMsg()).find("nxModifierAperturenxModifierAperture - !aperture_p"), 0u);
    EXPECT_EQ(nxModifyAperture(nullptr, &grey, 0.0f, 0.0f, 0.0f), -6);
    EXPECT_EQ(nxModifyAperture(nullptr, &one, 0.0f, 0.0f, 0.0f), -6);
    EXPECT_EQ(sample(one, 0, 4, 4), 1);
}

TEST(ChromaticAberration, ScalesEachPlaneAboutTheCentreInAZeroFrame) {
    NXPImage in = constRecord(IMTYPE_16S, 100, 100, 3, 1000), out{};
    Releaser rel{{&in, &out}};
    // A 100-pixel plane scaled by s keeps 100 s samples in the middle: columns from 50 - 50 s.
    struct Case {
        float amount;
        int first[3];
    } cases[] = {{0.0f, {10, 10, 10}}, {1.0f, {20, 10, 0}}};
    for (const Case& c : cases) {
        ASSERT_EQ(nxChromaticAberration(nullptr, &in, &out, c.amount), 1);
        for (int k = 0; k < 3; ++k) {
            const int f = c.first[k];
            EXPECT_EQ(sample(out, k, f, 50), 1000) << c.amount << k;
            EXPECT_EQ(sample(out, k, 99 - f, 50), 1000) << c.amount << k;
            EXPECT_EQ(sample(out, k, 50, f), 1000) << c.amount << k;
            if (f > 0) {
                EXPECT_EQ(sample(out, k, f - 1, 50), 0) << c.amount << k;
                EXPECT_EQ(sample(out, k, 50, 100 - f), 0) << c.amount << k;
            }
        }
    }
    EXPECT_EQ(nxChromaticAberration(nullptr, &in, nullptr, 0.0f), -6);
}
