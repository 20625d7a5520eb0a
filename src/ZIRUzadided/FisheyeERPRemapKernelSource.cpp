/*
 * Holds, as one string, the OpenCL C program for the fisheye re-projection, which the host builds
 * with QM_LANES defined as 16 or 8, or leaves undefined for 8. Each work item reads the 40-float
 * parameter block into an Eye. remapPixels then works out the geometry for LANES adjacent pixels
 * as float vectors, gathers four source pixels per lane, blends them bilinearly, and stores BGRA
 * or half-float texels. One macro stamps out four entry points that differ only in table-driven
 * directions and compiled-in rolling shutter. The host must bind one local byte per work item,
 * which is enough because an item counts at most LANES invalid pixels.
 */
#include "ZIRUzadided/FisheyeERPRemapKernelSource.hpp"

namespace qm {

namespace {

// All arithmetic is 32-bit float. Validity tests are written so that a NaN anywhere counts the
// pixel as invalid rather than reading outside the source.
constexpr std::string_view kSource = R"CLC(
// A work item renders LANES consecutive pixels of a row (16 where the device's native float
// vectors hold 16, as on a CPU with 512-bit vectors, else 8; the host passes -D QM_LANES): the
// geometry runs on floatN values (one lane per pixel, no calls, selects instead of branches), so
// that a CPU device uses its SIMD units whatever its work-group vectorizer does; then every lane
// reads its four source pixels and stores its result. Helpers are forced inline.
#define QM_INLINE inline __attribute__((always_inline))
#if defined(QM_LANES) && QM_LANES == 16
#define LANES 16
typedef float16 F;
typedef int16 M;  // lane masks: -1 true, 0 false
typedef uint16 U;
#define convert_F convert_float16
#define convert_M convert_int16
#define convert_U convert_uint16
#define as_F as_float16
#define as_U as_uint16
#define vloadL vload16
#define vstoreL vstore16
#define QM_VSTORE_HALF_RTE vstore_half16_rte
#define LANE_INDEX (F)(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f)
#else
#define LANES 8
typedef float8 F;
typedef int8 M;  // lane masks: -1 true, 0 false
typedef uint8 U;
#define convert_F convert_float8
#define convert_M convert_int8
#define convert_U convert_uint8
#define as_F as_float8
#define as_U as_uint8
#define vloadL vload8
#define vstoreL vstore8
#define QM_VSTORE_HALF_RTE vstore_half8_rte
#define LANE_INDEX (F)(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)
#endif

// A NaN `a` gives b (the comparison is false).
QM_INLINE F maxOf(F a, F b) { return select(b, a, a > b); }
QM_INLINE F minOf(F a, F b) { return select(b, a, a < b); }
// Like clamp (built on fmax and fmin): a NaN gives lo.
QM_INLINE F clampOf(F v, float lo, float hi) { return minOf(maxOf(v, (F)(lo)), (F)(hi)); }

typedef struct {
    F x, y, z;
} Vec;

// (w, x, y, z).
typedef struct {
    float w, x, y, z;
} Quat;

typedef struct {
    F w, x, y, z;
} QuatLanes;

QM_INLINE QuatLanes lanesOf(Quat q) {
    QuatLanes r;
    r.w = (F)(q.w);
    r.x = (F)(q.x);
    r.y = (F)(q.y);
    r.z = (F)(q.z);
    return r;
}

QM_INLINE Quat normalizedQuat(float w, float x, float y, float z) {
    const float n = sqrt(w * w + x * x + y * y + z * z);
    Quat r;
    if (!(n > 0.0f)) {
        r.w = 1.0f;
        r.x = r.y = r.z = 0.0f;
    } else {
        r.w = w / n;
        r.x = x / n;
        r.y = y / n;
        r.z = z / n;
    }
    return r;
}

// p·v·p* for a quaternion p of any nonzero length: the turn of p/|p| scaled by |p|², as
// (w² - u·u) v + 2 (u·v) u + 2w (u × v) with u = (p.x, p.y, p.z).
QM_INLINE Vec rotateVectorScaled(Vec v, QuatLanes p) {
    const F scale = p.w * p.w - (p.x * p.x + p.y * p.y + p.z * p.z);
    const F dot2 = 2.0f * (p.x * v.x + p.y * v.y + p.z * v.z);
    const F w2 = 2.0f * p.w;
    Vec r;
    r.x = scale * v.x + dot2 * p.x + w2 * (p.y * v.z - p.z * v.y);
    r.y = scale * v.y + dot2 * p.y + w2 * (p.z * v.x - p.x * v.z);
    r.z = scale * v.z + dot2 * p.z + w2 * (p.x * v.y - p.y * v.x);
    return r;
}

QM_INLINE F kbThetaD(F theta, float k1, float k2, float k3, float k4) {
    const F t2 = theta * theta;
    const F t4 = t2 * t2;
    const F t6 = t4 * t2;
    const F t8 = t4 * t4;
    return theta * (1.0f + k1 * t2 + k2 * t4 + k3 * t6 + k4 * t8);
}

// The angle between a direction and +z, from its transverse length t >= 0 and axial part z:
// atan2(t, z) in [0, pi], equal to acos(z) of the unit direction to float rounding. The
// reduction to [0, 1] and the polynomial of atanf (Cephes) keep it within a few units in the
// last place; a NaN in gives NaN. FisheyeERPRemapKernel::angleFromAxis is the same.
QM_INLINE F angleFromAxis(F t, F z) {
    const F az = fabs(z);
    const F hi = maxOf(t, az);
    const F lo = minOf(t, az);
    // a = lo / hi, or above tan(pi/8) (a - 1) / (a + 1) = (lo - hi) / (lo + hi): one division.
    const M reduce = lo > 0.41421356237f * hi;
    const F numerator = select(lo, lo - hi, reduce);
    const F denominator = select(hi, lo + hi, reduce);
    const F a = select((F)(0.0f), numerator / denominator, hi > 0.0f);
    const F a2 = a * a;
    F r = ((((8.05374449538e-2f * a2 - 1.38776856032e-1f) * a2 + 1.99777106478e-1f) * a2 - 3.33329491539e-1f) *
           a2) * a + a;
    r = select(r, r + 0.78539816340f, reduce);
    r = select(r, 1.57079632679f - r, t > az);
    r = select(r, 3.14159265359f - r, z < 0.0f);
    // NaN in either part stays NaN (the selects above would hide it).
    return r + (t - t) + (z - z);
}

// sin and cos of x for |x| below 8192 (Cephes sinf/cosf: the reduction to [-pi/4, pi/4] in
// three parts and the two polynomials), without contraction so that the host's tables
// (FisheyeERPRemapKernel::sinCos) hold the very same values. A NaN or larger x gives NaN.
QM_INLINE void sinCos(F x, F* sine, F* cosine) {
#pragma OPENCL FP_CONTRACT OFF
    const F ax = fabs(x);
    const M inRange = ax < 8192.0f;
    const F bounded = select((F)(0.0f), ax, inRange);
    M j = convert_M(bounded * 1.27323954473516f);
    j = (j + 1) & ~1;
    const F y = convert_F(j);
    const F r = ((bounded - y * 0.78515625f) - y * 2.4187564849853515625e-4f) - y * 3.77489497744594108e-8f;
    const F z = r * r;
    const F sp = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const F cp = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
                 0.5f * z + 1.0f;
    const M quadrant = (j >> 1) & 3;
    const M odd = (quadrant & 1) != 0;
    F s = select(sp, cp, odd);
    F c = select(cp, sp, odd);
    s = select(s, -s, (quadrant & 2) != 0);
    c = select(c, -c, ((quadrant + 1) & 2) != 0);
    s = select(s, -s, x < 0.0f);
    *sine = select((F)(NAN), s, inRange);
    *cosine = select((F)(NAN), c, inRange);
}

// The 32-bit source word at corner[l] + offset for every lane (the host keeps rows aligned to
// the pixel size); the lanes are put together directly, not stored and reloaded.
#define QM_WORD(l) *(const __global uint*)(corner[l] + offset)
QM_INLINE U gatherWords(__global const uchar* const* corner, ulong offset) {
#if LANES == 16
    return (U)(QM_WORD(0), QM_WORD(1), QM_WORD(2), QM_WORD(3), QM_WORD(4), QM_WORD(5), QM_WORD(6), QM_WORD(7),
               QM_WORD(8), QM_WORD(9), QM_WORD(10), QM_WORD(11), QM_WORD(12), QM_WORD(13), QM_WORD(14), QM_WORD(15));
#else
    return (U)(QM_WORD(0), QM_WORD(1), QM_WORD(2), QM_WORD(3), QM_WORD(4), QM_WORD(5), QM_WORD(6), QM_WORD(7));
#endif
}

// The float value of half-float bits (in the low 16 bits of each lane), exactly as vload_half
// gives it: normal numbers by moving the exponent, subnormals as their integer times 2^-24,
// infinities and NaNs with their payload. Integer vector operations only, so that nothing goes
// through memory.
QM_INLINE F floatOfHalfBits(U h) {
    const U magnitude = h & 0x7fffu;
    const U sign = (h & 0x8000u) << 16;
    U bits = (magnitude << 13) + 0x38000000u;
    bits = select(bits, (magnitude << 13) | 0x7f800000u, magnitude >= 0x7c00u);
    const F normal = as_F(bits);
    const F value = select(normal, convert_F(magnitude) * 5.9604644775390625e-8f, magnitude < 0x400u);
    return as_F(as_U(value) | sign);
}

// Red, green and blue of the source pixels at corner[l] + offset: 8-bit values divided
// by 255, half floats as they are. A half-float pixel is read as two 32-bit words (red and
// green, then blue and alpha), which the lanes take as cheaply as 8-bit pixels.
QM_INLINE void readSourcePixels(uint isHalf, __global const uchar* const* corner, ulong offset, F* r, F* g,
                                F* b) {
    if (isHalf) {
        const U redGreen = gatherWords(corner, offset);
        const U blueAlpha = gatherWords(corner, offset + 4UL);
        *r = floatOfHalfBits(redGreen & 0xffffu);
        *g = floatOfHalfBits(redGreen >> 16);
        *b = floatOfHalfBits(blueAlpha & 0xffffu);
    } else {
        const U word = gatherWords(corner, offset);
        *r = convert_F((word >> 16) & 0xffu) * (1.0f / 255.0f);
        *g = convert_F((word >> 8) & 0xffu) * (1.0f / 255.0f);
        *b = convert_F(word & 0xffu) * (1.0f / 255.0f);
    }
}

// Saturating, round to nearest even, NaN to 0 (convert_uchar_sat_rte).
QM_INLINE U unorm8(F v) { return convert_U(rint(clampOf(v * 255.0f, 0.0f, 255.0f))); }

// Writes the first `count` lanes as pixels (x, y) ... (x + count - 1, y) of the destination.
QM_INLINE void writeDestinationPixels(__global uchar* restrict destination, ulong bytesPerRow, uint isHalf, int x,
                                      int y, int count, F r, F g, F b) {
    __global uchar* row = destination + (ulong)y * bytesPerRow;
    if (isHalf) {
        // To half floats rounding to nearest even (overflow gives infinity, NaN stays NaN).
        ushort halves[3 * LANES];
        QM_VSTORE_HALF_RTE(r, 0, (half*)halves);
        QM_VSTORE_HALF_RTE(g, 1, (half*)halves);
        QM_VSTORE_HALF_RTE(b, 2, (half*)halves);
        const U first = convert_U(vloadL(0, halves)) | (convert_U(vloadL(1, halves)) << 16);
        const U second = convert_U(vloadL(2, halves)) | (0x3c00u << 16);
        // Pixel l is words 2l (red, green) and 2l + 1 (blue, alpha).
        __global uint* words = (__global uint*)(row + (ulong)x * 8UL);
#if LANES == 16
        const uint16 low = shuffle2(first, second, (uint16)(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        const uint16 high = shuffle2(first, second, (uint16)(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
#else
        const uint16 both = shuffle2(first, second, (uint16)(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
        const uint8 low = both.lo, high = both.hi;
#endif
        if (count == LANES) {
            vstoreL(low, 0, words);
            vstoreL(high, 1, words);
        } else {
            uint lanes[2 * LANES];
            vstoreL(low, 0, lanes);
            vstoreL(high, 1, lanes);
            for (int l = 0; l < 2 * count; ++l) words[l] = lanes[l];
        }
    } else {
        const U packed = unorm8(b) | (unorm8(g) << 8) | (unorm8(r) << 16) | 0xff000000u;
        __global uint* words = (__global uint*)(row + (ulong)x * 4UL);
        if (count == LANES) {
            vstoreL(packed, 0, words);
        } else {
            uint lanes[LANES];
            vstoreL(packed, 0, lanes);
            for (int l = 0; l < count; ++l) words[l] = lanes[l];
        }
    }
}

// The eye's values, read from its block once per work item: sizes, lens, normalized
// quaternions, alignment and the output's kind.
typedef struct {
    float sourceWidth, sourceHeight, outputWidth, outputHeight;
    int destinationX, destinationY;
    float inputHalfFovRad, outputFovRad, centerX, centerY, radius;
    float k1, k2, k3, k4, invThetaDMax;
    Quat q, qTop, qBottom;  // qBottom in qTop's hemisphere
    float m[3][3];          // q's rotation matrix
    float rollingShutterStrength;
    bool aligned, rollingShutterEnabled, fisheyeOutput;
    float pivotX, pivotY, translateX, translateY, alignmentScale, cosR, sinR, outputHalfFov;
} Eye;

QM_INLINE Eye eyeOf(__constant float* restrict p) {
    Eye e;
    e.sourceWidth = p[0];
    e.sourceHeight = p[1];
    e.outputWidth = p[2];
    e.outputHeight = p[3];
    e.destinationX = (int)p[4];
    e.destinationY = (int)p[5];
    e.inputHalfFovRad = p[6];
    e.outputFovRad = p[7];
    e.centerX = p[8];
    e.centerY = p[9];
    e.radius = p[10];
    e.q = normalizedQuat(p[11], p[12], p[13], p[14]);
    {
        const float w = e.q.w, x = e.q.x, y = e.q.y, z = e.q.z;
        e.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
        e.m[0][1] = 2.0f * (x * y - w * z);
        e.m[0][2] = 2.0f * (x * z + w * y);
        e.m[1][0] = 2.0f * (x * y + w * z);
        e.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
        e.m[1][2] = 2.0f * (y * z - w * x);
        e.m[2][0] = 2.0f * (x * z - w * y);
        e.m[2][1] = 2.0f * (y * z + w * x);
        e.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    }
    e.aligned = p[15] > 0.5f;
    e.pivotX = p[16];
    e.pivotY = p[17];
    e.translateX = p[18];
    e.translateY = p[19];
    e.alignmentScale = p[20];
    e.cosR = p[21];
    e.sinR = p[22];
    e.rollingShutterEnabled = p[23] > 0.5f;
    const float strength = p[24];
    e.rollingShutterStrength = strength > 0.0f ? (strength < 1.0f ? strength : 1.0f) : 0.0f;
    e.qTop = normalizedQuat(p[25], p[26], p[27], p[28]);
    e.qBottom = normalizedQuat(p[29], p[30], p[31], p[32]);
    if (e.qTop.w * e.qBottom.w + e.qTop.x * e.qBottom.x + e.qTop.y * e.qBottom.y + e.qTop.z * e.qBottom.z < 0.0f) {
        e.qBottom.w = -e.qBottom.w;
        e.qBottom.x = -e.qBottom.x;
        e.qBottom.y = -e.qBottom.y;
        e.qBottom.z = -e.qBottom.z;
    }
    e.k1 = p[33];
    e.k2 = p[34];
    e.k3 = p[35];
    e.k4 = p[36];
    e.invThetaDMax = p[37];
    e.fisheyeOutput = p[38] > 0.5f;
    e.outputHalfFov = p[39];
    return e;
}

// The row correction at rowT (in [0, 1]) as a quaternion of any length, for rotateVectorScaled:
// the normalized blend m/|m| of the two row corrections, m = qTop + (qBottom - qTop)·rowT, then
// the normalized blend from q towards it by the strength (its sign flipped into q's hemisphere).
// Both normalizations only scale the result, so they fold into
// (1 - strength)·|m|·q ± strength·m. |m| is at least 1/√2 (the two are in one hemisphere).
QM_INLINE QuatLanes rowRotation(const Eye* e, QuatLanes q, F rowT) {
    const F t = clampOf(rowT, 0.0f, 1.0f);
    QuatLanes m;
    m.w = e->qTop.w + (e->qBottom.w - e->qTop.w) * t;
    m.x = e->qTop.x + (e->qBottom.x - e->qTop.x) * t;
    m.y = e->qTop.y + (e->qBottom.y - e->qTop.y) * t;
    m.z = e->qTop.z + (e->qBottom.z - e->qTop.z) * t;
    const float strength = e->rollingShutterStrength;
    // Full strength: the row correction itself (its sign does not change the turn).
    if (strength >= 1.0f) return m;
    const F length = sqrt(m.w * m.w + m.x * m.x + m.y * m.y + m.z * m.z);
    const F sideOfQ = select((F)(strength), (F)(-strength), (q.w * m.w + q.x * m.x + q.y * m.y + q.z * m.z) < 0.0f);
    const F weightOfQ = (1.0f - strength) * length;
    QuatLanes p;
    p.w = weightOfQ * q.w + sideOfQ * m.w;
    p.x = weightOfQ * q.x + sideOfQ * m.x;
    p.y = weightOfQ * q.y + sideOfQ * m.y;
    p.z = weightOfQ * q.z + sideOfQ * m.z;
    return p;
}

// LANES output pixels (x0 ... x0 + LANES - 1, y); lanes at or beyond the output width are left
// alone.
// `tables` takes an equirectangular output's directions (no alignment) from the per-column sin
// and cos of the yaw (padded to a multiple of LANES columns) and the per-row sin and cos of the
// pitch; `rollingShutter` false leaves out the row correction. Returns the invalid count.
QM_INLINE uint remapPixels(__global const uchar* restrict source, ulong sourceBytesPerRow, uint sourceIsHalf,
                           __global uchar* restrict destination, ulong destinationBytesPerRow,
                           uint destinationIsHalf, const Eye* e, __global const float* restrict columnSinCos,
                           __global const float* restrict rowSinCos, int x0, int y, const bool tables,
                           const bool rollingShutter) {
    const float outputWidth = e->outputWidth;
    const float outputHeight = e->outputHeight;
    const F lane = LANE_INDEX;

    // View direction of the output position. A fisheye-disk position outside the disk has no
    // picture, whatever the lens's field of view.
    // `turned` is the direction turned by the frame's correction q (its matrix, which costs less
    // per pixel than the quaternion product).
    Vec direction, turned;
    M insideDisk = (M)(-1);
    if (tables) {
        // Sine and cosine of the lanes' yaws, which the table holds in pairs.
#if LANES == 16
        const float16 pairsA = vload16(0, columnSinCos + 2 * x0);
        const float16 pairsB = vload16(1, columnSinCos + 2 * x0);
        const F sinYaw = (F)(pairsA.even, pairsB.even);
        const F cosYaw = (F)(pairsA.odd, pairsB.odd);
#else
        const float16 pairs = vload16(0, columnSinCos + 2 * x0);
        const F sinYaw = pairs.even;
        const F cosYaw = pairs.odd;
#endif
        const float sinPitch = rowSinCos[2 * y];
        const float cosPitch = rowSinCos[2 * y + 1];
        direction.x = cosPitch * sinYaw;
        direction.y = (F)(sinPitch);
        direction.z = cosPitch * cosYaw;
        // The pitch's part is the same for the whole row.
        turned.x = cosPitch * (e->m[0][0] * sinYaw + e->m[0][2] * cosYaw) + e->m[0][1] * sinPitch;
        turned.y = cosPitch * (e->m[1][0] * sinYaw + e->m[1][2] * cosYaw) + e->m[1][1] * sinPitch;
        turned.z = cosPitch * (e->m[2][0] * sinYaw + e->m[2][2] * cosYaw) + e->m[2][1] * sinPitch;
    } else {
        // Undo the 2-D alignment of the output picture about its pivot; the clamp keeps the
        // position on the picture (an identity alignment changes nothing).
        F ex = (float)x0 + lane;
        F ey = (F)((float)y);
        if (e->aligned) {
            const F dx = ex - e->pivotX - e->translateX;
            const F dy = ey - e->pivotY - e->translateY;
            const float inverseScale = 1.0f / e->alignmentScale;
            ex = e->pivotX + (dx * e->cosR + dy * e->sinR) * inverseScale;
            ey = e->pivotY + (-dx * e->sinR + dy * e->cosR) * inverseScale;
            ex = clampOf(ex, 0.0f, outputWidth - 1.0f);
            ey = clampOf(ey, 0.0f, outputHeight - 1.0f);
        }
        if (e->fisheyeOutput) {
            const float cx = outputWidth * 0.5f;
            const float cy = outputHeight * 0.5f;
            const float rOut = (outputWidth < outputHeight ? outputWidth : outputHeight) * 0.5f;
            const F dx = ex + 0.5f - cx;
            const F dy = ey + 0.5f - cy;
            const F r = sqrt(dx * dx + dy * dy);
            insideDisk = !(r > rOut);
            F s, c;
            sinCos((r / rOut) * e->outputHalfFov, &s, &c);
            const M centre = r < 0.000001f;
            const F rr = select(r, (F)(1.0f), centre);
            direction.x = select(dx * s / rr, (F)(0.0f), centre);
            direction.y = select(-dy * s / rr, (F)(0.0f), centre);
            direction.z = select(c, (F)(1.0f), centre);
        } else {
            F sinPitch, cosPitch, sinYaw, cosYaw;
            sinCos((0.5f - (ey + 0.5f) / outputHeight) * e->outputFovRad, &sinPitch, &cosPitch);
            sinCos(((ex + 0.5f) / outputWidth - 0.5f) * e->outputFovRad, &sinYaw, &cosYaw);
            direction.x = cosPitch * sinYaw;
            direction.y = sinPitch;
            direction.z = cosPitch * cosYaw;
        }
        turned.x = e->m[0][0] * direction.x + e->m[0][1] * direction.y + e->m[0][2] * direction.z;
        turned.y = e->m[1][0] * direction.x + e->m[1][1] * direction.y + e->m[1][2] * direction.z;
        turned.z = e->m[2][0] * direction.x + e->m[2][1] * direction.y + e->m[2][2] * direction.z;
    }

    // Per-row correction for rolling shutter, keyed to the source row this pixel hits.
    const QuatLanes q = lanesOf(e->q);
    Vec d;
    if (rollingShutter && e->rollingShutterEnabled) {
        const Vec c = turned;
        const F tc = sqrt(c.x * c.x + c.y * c.y);
        const F thetaC = angleFromAxis(tc, c.z);
        const F rs = e->radius * kbThetaD(thetaC, e->k1, e->k2, e->k3, e->k4) * e->invThetaDMax;
        const F sy = e->centerY - rs * c.y / maxOf(tc, (F)(0.000000001f));
        const float sourceRows = e->sourceHeight - 1.0f > 1.0f ? e->sourceHeight - 1.0f : 1.0f;
        const F hitT = clampOf(sy * (1.0f / sourceRows), 0.0f, 1.0f);
        const float outputT = outputHeight > 1.0f ? (float)y / (outputHeight - 1.0f) : 0.5f;
        const F rowT = select((F)(outputT), hitT, thetaC <= e->inputHalfFovRad);
        d = rotateVectorScaled(direction, rowRotation(e, q, rowT));
    } else {
        d = turned;
    }

    const F t = sqrt(d.x * d.x + d.y * d.y);
    const F theta = angleFromAxis(t, d.z);
    const F rs = e->radius * kbThetaD(theta, e->k1, e->k2, e->k3, e->k4) * e->invThetaDMax;
    const F s = maxOf(t, (F)(0.000000001f));
    // One division for both parts.
    const F radial = rs / s;
    const F sampleX = e->centerX + radial * d.x;
    const F sampleY = e->centerY - radial * d.y;
    // Written so that a NaN anywhere makes the pixel invalid.
    const M valid = insideDisk & (theta <= e->inputHalfFovRad) & (sampleX >= 0.0f) & (sampleY >= 0.0f) &
                    (sampleX < e->sourceWidth - 1.0f) & (sampleY < e->sourceHeight - 1.0f);

    // An invalid pixel reads the first source pixels and paints black.
    const F px = select((F)(0.0f), sampleX, valid);
    const F py = select((F)(0.0f), sampleY, valid);
    const F fx0 = floor(px);
    const F fy0 = floor(py);
    const F fx = px - fx0;
    const F fy = py - fy0;
    int xs[LANES], ys[LANES];
    vstoreL(convert_M(fx0), 0, xs);
    vstoreL(convert_M(fy0), 0, ys);
    // A source one pixel wide or high has no valid position; its invalid lanes read pixel (0, 0)
    // four times instead of a neighbour it does not have.
    const ulong pixelBytes = sourceIsHalf ? 8UL : 4UL;
    const ulong right = e->sourceWidth > 1.5f ? pixelBytes : 0UL;
    const ulong down = e->sourceHeight > 1.5f ? sourceBytesPerRow : 0UL;
    // Each lane's top-left pixel; its neighbours are fixed offsets from it.
    __global const uchar* corner[LANES];
    for (int l = 0; l < LANES; ++l) corner[l] = source + (ulong)ys[l] * sourceBytesPerRow + (ulong)xs[l] * pixelBytes;
    F r00, g00, b00, r10, g10, b10, r01, g01, b01, r11, g11, b11;
    readSourcePixels(sourceIsHalf, corner, 0UL, &r00, &g00, &b00);
    readSourcePixels(sourceIsHalf, corner, right, &r10, &g10, &b10);
    readSourcePixels(sourceIsHalf, corner, down, &r01, &g01, &b01);
    readSourcePixels(sourceIsHalf, corner, right + down, &r11, &g11, &b11);
    const F rTop = r00 + (r10 - r00) * fx, rBottom = r01 + (r11 - r01) * fx;
    const F gTop = g00 + (g10 - g00) * fx, gBottom = g01 + (g11 - g01) * fx;
    const F bTop = b00 + (b10 - b00) * fx, bBottom = b01 + (b11 - b01) * fx;
    const F zero = (F)(0.0f);
    const F red = select(zero, rTop + (rBottom - rTop) * fy, valid);
    const F green = select(zero, gTop + (gBottom - gTop) * fy, valid);
    const F blue = select(zero, bTop + (bBottom - bTop) * fy, valid);

    const float remaining = outputWidth - (float)x0;
    const int count = remaining >= (float)LANES ? LANES : (int)remaining;
    writeDestinationPixels(destination, destinationBytesPerRow, destinationIsHalf, e->destinationX + x0,
                           e->destinationY + y, count, red, green, blue);
    // Invalid lanes among those on the output.
    const M counted = ((float)x0 + lane < outputWidth) & ~valid & 1;
#if LANES == 16
    const int8 pairs = counted.lo + counted.hi;
#else
    const int8 pairs = counted;
#endif
    const int4 quads = pairs.lo + pairs.hi;
    return (uint)(quads.s0 + quads.s1 + quads.s2 + quads.s3);
}

// Every work item leaves its invalid count in `groupCounts` (one per item of the group); one
// item sums them and adds the group's count to the eye's counter with one atomic. Work item
// (i, y) renders pixels LANES·i ... LANES·i + LANES - 1 of row y.
#define FISHEYE_ERP_REMAP_KERNEL(name, tables, rollingShutter)                                                  \
__kernel void name(__global const uchar* restrict source, ulong sourceBytesPerRow, uint sourceIsHalf,           \
                   __global uchar* restrict destination, ulong destinationBytesPerRow, uint destinationIsHalf,  \
                   __constant float* restrict p, __global uint* restrict invalidCounters, uint eyeIndex,         \
                   __global const float* restrict columnSinCos, __global const float* restrict rowSinCos,        \
                   __local uchar* restrict groupCounts) {                                                       \
    const int x0 = (int)get_global_id(0) * LANES;                                                               \
    const int y = (int)get_global_id(1);                                                                        \
    const size_t item = get_local_id(1) * get_local_size(0) + get_local_id(0);                                   \
    const Eye eye = eyeOf(p);                                                                                   \
    uint invalid = 0;                                                                                           \
    if ((float)x0 < eye.outputWidth && (float)y < eye.outputHeight) {                                           \
        invalid = remapPixels(source, sourceBytesPerRow, sourceIsHalf, destination, destinationBytesPerRow,     \
                              destinationIsHalf, &eye, columnSinCos, rowSinCos, x0, y, tables, rollingShutter); \
    }                                                                                                           \
    groupCounts[item] = (uchar)invalid;                                                                         \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                               \
    if (item == 0) {                                                                                            \
        const size_t count = get_local_size(0) * get_local_size(1);                                             \
        uint sum = 0;                                                                                           \
        for (size_t i = 0; i < count; ++i) sum += groupCounts[i];                                               \
        if (sum > 0) atomic_add(&invalidCounters[eyeIndex], sum);                                               \
    }                                                                                                           \
}

// The general kernel: any output, alignment and rolling shutter as the block says.
FISHEYE_ERP_REMAP_KERNEL(fisheyeERPRemap, false, true)
// The same without the row correction (the block's rolling shutter must be disabled).
FISHEYE_ERP_REMAP_KERNEL(fisheyeERPRemapFixed, false, false)
// Equirectangular output without alignment, from the column and row tables.
FISHEYE_ERP_REMAP_KERNEL(fisheyeERPRemapTables, true, true)
FISHEYE_ERP_REMAP_KERNEL(fisheyeERPRemapTablesFixed, true, false)
)CLC";

}  // namespace

// The view refers to a string literal with static storage, so it stays valid for the whole run and
// the text is never copied. Its size covers only the program text between the raw-string
// delimiters, starting with the newline that follows the opening delimiter.
std::string_view fisheyeERPRemapKernelSource() { return kSource; }

}  // namespace qm
