/*
 * Checks the real 2-D FFT, its inverse and the operations on packed spectra against independent
 * references. Small images are compared with a direct DFT rearranged by pack, larger ones with
 * OpenCV's transform, and products with a circular convolution summed in the image domain. A spec
 * fixes the size and which direction divides by the number of samples, so each expected value
 * depends on the flag its spec was made with. Tests that change OpenCV's thread count put it back
 * at the end, because the setting is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "nxp/fft.h"

namespace {

using Cplx = std::complex<double>;

// Direct DFT of a rows x cols real image.
std::vector<Cplx> naiveDft(const std::vector<float>& img, int rows, int cols) {
    // Row k is the vertical frequency and column l the horizontal one, with no scaling. Each
    // output sums the whole image, so 32 x 64 samples already cost about 4.2 million terms; keep
    // the sizes small here.
    std::vector<Cplx> y(rows * cols);
    for (int k = 0; k < rows; ++k)
        for (int l = 0; l < cols; ++l) {
            Cplx s = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    s += double(img[r * cols + c]) *
                         std::polar(1.0, -2 * M_PI * (double(k) * r / rows + double(l) * c / cols));
            y[k * cols + l] = s;
        }
    return y;
}

// The packed layout written out from its description.
std::vector<double> pack(const std::vector<Cplx>& y, int M, int N) {
    // The spectrum of a real image satisfies Y(M-k, N-l) = conj(Y(k, l)), indices taken modulo the
    // size, so M*N real numbers are enough to hold it. M and N must be even.
    std::vector<double> p(M * N);
    auto Y = [&](int k, int l) { return y[k * N + l]; };
    auto put = [&](int r, int c, double v) { p[r * N + c] = v; };
    // These two columns are conjugate symmetric in themselves, so rows 0 and M/2 are purely real
    // and only the frequencies between them need a pair. With M = 8, rows 1 and 2 hold the real
    // and imaginary parts of frequency 1, rows 5 and 6 those of frequency 3, and row 7 the real
    // value of frequency 4.
    for (int edge = 0; edge < 2; ++edge) {  // column 0 and column N/2 of the spectrum
        const int l = edge ? N / 2 : 0, c = edge ? N - 1 : 0;
        put(0, c, Y(0, l).real());
        for (int j = 1; j < M / 2; ++j) {
            put(2 * j - 1, c, Y(j, l).real());
            put(2 * j, c, Y(j, l).imag());
        }
        put(M - 1, c, Y(M / 2, l).real());
    }
    // The remaining columns have no symmetry of their own, so every row is stored, with the pair
    // side by side. With N = 8, columns 1 to 6 hold frequencies 1 to 3; with N = 2 there is
    // nothing to store here.
    for (int k = 0; k < M; ++k)
        for (int l = 1; l < N / 2; ++l) {
            put(k, 2 * l - 1, Y(k, l).real());
            put(k, 2 * l, Y(k, l).imag());
        }
    return p;
}

// A fixed seed gives the same image on every run, so a failure can be repeated.
std::vector<float> randomImage(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

// Owns the library spec and frees it when a test returns early from a failed ASSERT. Don't copy
// it: both copies would free the same pointer.
struct Spec {
    NxpFFTSpec_R_32f* p = nullptr;
    // The orders are base-2 logarithms, width first: (3, 2) means 8 columns by 4 rows. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow.
    Spec(int ox, int oy, int flag) { EXPECT_EQ(nxpFFTInitAlloc_R_32f(&p, ox, oy, flag, nxpAlgHintFast), 0); }
    ~Spec() { nxpFFTFree_R_32f(p); }
};

}  // namespace

TEST(NxpFFT, ForwardMatchesDirectDftInPackedLayoutAndInverseRestores) {
    // The last two shapes are the extremes of the layout: 16 x 2 has no inner columns, and 2 x 16
    // has no pairs in its edge columns.
    struct Case {
        int orderX, orderY, threads;
    } cases[] = {{3, 2, 4}, {6, 5, 1}, {6, 5, 5}, {1, 4, 3}, {4, 1, 2}};
    const int saved = cv::getNumThreads();
    for (const Case& c : cases) {
        const int M = 1 << c.orderY, N = 1 << c.orderX;
        SCOPED_TRACE(::testing::Message() << M << " rows x " << N << " cols, " << c.threads << " threads");
        cv::setNumThreads(c.threads);
        // Only the inverse divides, so the forward result can be compared with the unscaled direct
        // DFT.
        Spec spec(c.orderX, c.orderY, nxpFFT_DIV_INV_BY_N);
        int bufSize = 0;
        nxpFFTGetBufSize_R_32f(spec.p, &bufSize);
        std::vector<unsigned char> buf(bufSize);
        const std::vector<float> img = randomImage(M * N, 7);
        const std::vector<double> want = pack(naiveDft(img, M, N), M, N);

        std::vector<float> packed(M * N, 0.f);
        const int step = N * sizeof(float);
        ASSERT_EQ(nxpFFTFwd_RToPack_32f_C1R(img.data(), step, packed.data(), step, spec.p, buf.data()), 0);
        int bad = 0;
        // Spectrum values of random samples grow with the square root of their number, and so does
        // the tolerance: about 9e-4 for 32 x 64. Misses are counted to give one message instead of
        // thousands.
        for (int i = 0; i < M * N; ++i) bad += std::fabs(packed[i] - want[i]) > 2e-5 * std::sqrt(M * N);
        EXPECT_EQ(bad, 0);

        std::vector<float> back(M * N);
        // The forward call was given a work buffer and this one gets none, so both ways of calling
        // are covered.
        ASSERT_EQ(nxpFFTInv_PackToR_32f_C1R(packed.data(), step, back.data(), step, spec.p, nullptr), 0);
        // The count carries on from the forward check, so a forward mismatch makes the second
        // expectation fail too.
        for (int i = 0; i < M * N; ++i) bad += std::fabs(back[i] - img[i]) > 1e-5;
        EXPECT_EQ(bad, 0);
    }
    cv::setNumThreads(saved);
}

TEST(NxpFFT, LargeTransformsSharedAmongWorkersMatchOpenCV) {
    // Large enough for the workers to share the stages; OpenCV's own 2-D transform uses the
    // same packed layout.
    const int saved = cv::getNumThreads();
    for (int orderX : {8, 9}) {
        const int M = 256, N = 1 << orderX;
        Spec spec(orderX, 8, nxpFFT_DIV_INV_BY_N);
        cv::Mat img(M, N, CV_32FC1), ref;
        cv::randu(img, -1.0f, 1.0f);
        cv::dft(img, ref);
        for (int threads : {1, 4}) {
            cv::setNumThreads(threads);
            cv::Mat packed(M, N, CV_32FC1), back(M, N, CV_32FC1);
            ASSERT_EQ(nxpFFTFwd_RToPack_32f_C1R(img.ptr<float>(), N * 4, packed.ptr<float>(), N * 4, spec.p,
                                                nullptr),
                      0);
            // The bound is absolute. Samples uniform in -1..1 have variance 1/3, so typical bins
            // are near sqrt(M*N/3), about 148 for 256 columns and 209 for 512.
            EXPECT_LT(cv::norm(packed, ref, cv::NORM_INF), 2e-3) << N << " cols, " << threads << " threads";
            nxpFFTInv_PackToR_32f_C1R(packed.ptr<float>(), N * 4, back.ptr<float>(), N * 4, spec.p, nullptr);
            EXPECT_LT(cv::norm(back, img, cv::NORM_INF), 1e-5);
        }
    }
    cv::setNumThreads(saved);
}

TEST(NxpFFT, TileSizesMatchOpenCVInPlaceAndScaled) {
    // The sizes of the convolution tiles and the narrow extremes, against OpenCV's transform of
    // the same packed layout; in place, with the forward transform scaled.
    const int sides[][2] = {{128, 128}, {256, 256}, {4, 4}, {256, 4}, {4, 256}, {16, 128}};
    for (const auto& sz : sides) {
        const int M = sz[0], N = sz[1];
        SCOPED_TRACE(::testing::Message() << M << " rows x " << N << " cols");
        cv::Mat img(M, N, CV_32FC1), ref;
        cv::randu(img, -1.0f, 1.0f);
        // DFT_SCALE divides by M*N, as the forward transform of the spec below does.
        cv::dft(img, ref, cv::DFT_SCALE);
        Spec spec(static_cast<int>(std::log2(N)), static_cast<int>(std::log2(M)), nxpFFT_DIV_FWD_BY_N);
        // The transforms overwrite their input, and the original is needed for the last
        // comparison.
        cv::Mat work = img.clone();
        ASSERT_EQ(nxpFFTFwd_RToPack_32f_C1R(work.ptr<float>(), N * 4, work.ptr<float>(), N * 4, spec.p, nullptr),
                  0);
        EXPECT_LT(cv::norm(work, ref, cv::NORM_INF), 1e-6);
        // No division takes place here; the forward call has already applied it, so the round trip
        // still restores the image.
        ASSERT_EQ(nxpFFTInv_PackToR_32f_C1R(work.ptr<float>(), N * 4, work.ptr<float>(), N * 4, spec.p, nullptr),
                  0);
        EXPECT_LT(cv::norm(work, img, cv::NORM_INF), 1e-5);
    }
}

TEST(NxpFFT, ScalingFlagsAndInPlaceRowsWithPadding) {
    // Each row has three extra floats, filled with 99, that the transforms must step over. The
    // step passed to them is 44 bytes, not the 32 of the image data.
    const int M = 8, N = 8, stride = 11;  // rows padded beyond the image width
    const std::vector<float> img = randomImage(M * N, 3);
    std::vector<float> buf(M * stride, 99.f);
    for (int r = 0; r < M; ++r)
        for (int c = 0; c < N; ++c) buf[r * stride + c] = img[r * N + c];
    const int step = stride * sizeof(float);

    Spec fwdDiv(3, 3, nxpFFT_DIV_FWD_BY_N);
    ASSERT_EQ(nxpFFTFwd_RToPack_32f_C1R(buf.data(), step, buf.data(), step, fwdDiv.p, nullptr), 0);
    double mean = 0;
    for (float v : img) mean += v;
    EXPECT_NEAR(buf[0], mean / (M * N), 1e-6);  // DC term divided by M*N
    EXPECT_EQ(buf[N], 99.f);                    // padding untouched
    ASSERT_EQ(nxpFFTInv_PackToR_32f_C1R(buf.data(), step, buf.data(), step, fwdDiv.p, nullptr), 0);
    for (int r = 0; r < M; ++r)
        for (int c = 0; c < N; ++c) EXPECT_NEAR(buf[r * stride + c], img[r * N + c], 1e-5);

    // With no division in either direction the round trip multiplies each sample by M*N, here 64.
    Spec noDiv(3, 3, nxpFFT_NODIV_BY_ANY);
    std::vector<float> f(M * N), b(M * N);
    nxpFFTFwd_RToPack_32f_C1R(img.data(), N * 4, f.data(), N * 4, noDiv.p, nullptr);
    nxpFFTInv_PackToR_32f_C1R(f.data(), N * 4, b.data(), N * 4, noDiv.p, nullptr);
    EXPECT_NEAR(b[5], img[5] * M * N, 1e-4);
}

TEST(NxpFFT, ProductOfPackedSpectraIsCircularConvolution) {
    const int M = 8, N = 4;
    // The orders are width first, 2 for four columns and 3 for eight rows, matching {N, M} in the
    // product call.
    Spec spec(2, 3, nxpFFT_DIV_INV_BY_N);
    const std::vector<float> a = randomImage(M * N, 11), k = randomImage(M * N, 12);
    const int step = N * sizeof(float);
    std::vector<float> fa(M * N), fk(M * N), out(M * N);
    nxpFFTFwd_RToPack_32f_C1R(a.data(), step, fa.data(), step, spec.p, nullptr);
    nxpFFTFwd_RToPack_32f_C1R(k.data(), step, fk.data(), step, spec.p, nullptr);
    ASSERT_EQ(nxpMulPack_32f_C1R(fa.data(), step, fk.data(), step, fa.data(), step, {N, M}), 0);  // in place
    nxpFFTInv_PackToR_32f_C1R(fa.data(), step, out.data(), step, spec.p, nullptr);
    for (int y = 0; y < M; ++y)
        for (int x = 0; x < N; ++x) {
            // Adding M and N before the remainder keeps the indices from going negative: y = 0
            // with i = 7 reads row (0 - 7 + 8) % 8 = 1.
            double s = 0;
            for (int i = 0; i < M; ++i)
                for (int j = 0; j < N; ++j)
                    s += double(k[i * N + j]) * a[((y - i + M) % M) * N + (x - j + N) % N];
            EXPECT_NEAR(out[y * N + x], s, 1e-5);
        }
}

TEST(NxpFFT, StatusCodes) {
    // Starting from a non-null dummy shows that a refused call resets the pointer. It must never
    // be dereferenced or freed.
    NxpFFTSpec_R_32f* s = reinterpret_cast<NxpFFTSpec_R_32f*>(1);
    EXPECT_EQ(nxpFFTInitAlloc_R_32f(&s, 0, 3, nxpFFT_DIV_INV_BY_N, 0), nxpStsBadArgErr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(nxpFFTInitAlloc_R_32f(&s, 3, 3, 77, 0), nxpStsBadArgErr);
    EXPECT_EQ(nxpFFTInitAlloc_R_32f(nullptr, 3, 3, nxpFFT_DIV_INV_BY_N, 0), nxpStsNullPtrErr);
    Spec spec(2, 2, nxpFFT_DIV_INV_BY_N);
    int size = -1;
    EXPECT_EQ(nxpFFTGetBufSize_R_32f(spec.p, &size), 0);
    EXPECT_GE(size, 0);
    float buf[16] = {};
    EXPECT_EQ(nxpFFTFwd_RToPack_32f_C1R(buf, 16, buf, 16, nullptr, nullptr), nxpStsNullPtrErr);
    // A row of four floats takes 16 bytes, so a source step of 8 is too short.
    EXPECT_EQ(nxpFFTFwd_RToPack_32f_C1R(buf, 8, buf, 16, spec.p, nullptr), nxpStsStepErr);
    // The layout needs a column N/2, which a width of 3 does not have.
    EXPECT_EQ(nxpMulPack_32f_C1R(buf, 16, buf, 16, buf, 16, {3, 4}), nxpStsSizeErr);
    EXPECT_EQ(nxpMulPack_32f_C1R(buf, 16, nullptr, 16, buf, 16, {4, 4}), nxpStsNullPtrErr);
}

TEST(NxpFFTPack, ConjugateProductAndPowerSlots) {
    const int n = 8;
    cv::Mat a(n, n, CV_32F), b(n, n, CV_32F);
    cv::RNG(4).fill(a, cv::RNG::UNIFORM, -1, 1);
    cv::RNG(5).fill(b, cv::RNG::UNIFORM, -1, 1);
    NxpFFTSpec_R_32f* spec = nullptr;
    ASSERT_EQ(nxpFFTInitAlloc_R_32f(&spec, 3, 3, nxpFFT_DIV_INV_BY_N, nxpAlgHintNone), nxpStsNoErr);
    cv::Mat A(n, n, CV_32F), B(n, n, CV_32F), C(n, n, CV_32F), P(n, n, CV_32F);
    nxpFFTFwd_RToPack_32f_C1R(a.ptr<float>(), 32, A.ptr<float>(), 32, spec, nullptr);
    nxpFFTFwd_RToPack_32f_C1R(b.ptr<float>(), 32, B.ptr<float>(), 32, spec, nullptr);
    // The second operand is the conjugated one; swapping A and B would flip the sign of the
    // imaginary parts.
    ASSERT_EQ(nxpMulPackConj_32f_C1R(A.ptr<float>(), 32, B.ptr<float>(), 32, C.ptr<float>(), 32, {n, n}),
              nxpStsNoErr);
    // The squared magnitude is written to both slots of a pair, so the result has the same shape
    // as a packed spectrum and can be combined with one slot by slot.
    ASSERT_EQ(nxpPowerPackSlots_32f_C1R(A.ptr<float>(), 32, P.ptr<float>(), 32, {n, n}), nxpStsNoErr);
    // Independent reference: full complex spectra.
    cv::Mat fa, fb;
    cv::dft(a, fa, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(b, fb, cv::DFT_COMPLEX_OUTPUT);
    auto cplx = [](const cv::Mat& f, int r, int c) {
        return std::complex<float>(f.at<cv::Vec2f>(r, c)[0], f.at<cv::Vec2f>(r, c)[1]);
    };
    // Inner column pair (1, 2) of row 3 holds frequency (3, 1); column 0 rows (1, 2) hold (1, 0).
    const std::complex<float> want = cplx(fa, 3, 1) * std::conj(cplx(fb, 3, 1));
    EXPECT_NEAR(C.at<float>(3, 1), want.real(), 1e-4);
    EXPECT_NEAR(C.at<float>(3, 2), want.imag(), 1e-4);
    // std::norm is the squared magnitude, so no further squaring is needed.
    const float p31 = std::norm(cplx(fa, 3, 1)), p10 = std::norm(cplx(fa, 1, 0)),
                p00 = std::norm(cplx(fa, 0, 0));
    EXPECT_NEAR(P.at<float>(3, 1), p31, 1e-4);
    EXPECT_NEAR(P.at<float>(3, 2), p31, 1e-4);
    EXPECT_NEAR(P.at<float>(1, 0), p10, 1e-4);
    EXPECT_NEAR(P.at<float>(2, 0), p10, 1e-4);
    EXPECT_NEAR(P.at<float>(0, 0), p00, 1e-4);
    nxpFFTFree_R_32f(spec);
}
