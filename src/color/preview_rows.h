// Row kernels of the 24-bit previews: the interleave of three 8-bit runs
// into B, G, R pixels, and the unpacking of 4:2:2 pixel pairs into Y, Cb
// and Cr runs. Each comes as a plain loop (...Scalar) and a vector twin
// (...Fast) that writes the same bytes; the fast ones take the kernel set
// the caller chose for the whole call and fall back to the plain loop
// where the set lacks their instructions. None reads or writes a byte past
// the `count` pixels it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

namespace qovaframekit::preview {

/// out[3i], out[3i + 1], out[3i + 2] = blue[i], green[i], red[i].
void bgrFromRunsScalar(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                       const std::uint8_t* blue, std::size_t count);
/// SSSE3 shuffles, 16 pixels a step, when `set` has them.
void bgrFromRunsFast(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                     const std::uint8_t* blue, std::size_t count, simd::KernelSet set);

/// Where pixel slot s (0, 1) of a 4-byte group has its Y, Cb and Cr.
struct PairOffsets {
    std::array<std::uint8_t, 2> y, cb, cr;
};

/// Pixel x of the row is slot x mod 2 of group x div 2 (groups 4 bytes
/// apart from `groups`).
void unpackPairsScalar(const std::uint8_t* groups, const PairOffsets& at, std::size_t count,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
/// SSSE3 shuffles, 16 pixels a step, when `set` has them.
void unpackPairsFast(const std::uint8_t* groups, const PairOffsets& at, std::size_t count,
                     std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, simd::KernelSet set);

/// Y, Cb, Cr runs to B, G, R pixels through ycbcrToRgb. The fast twin may
/// overwrite the runs (it converts them in place where the set lacks AVX2).
void bgrFromYcbcrRunsScalar(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                            const std::uint8_t* cr, std::size_t count);
void bgrFromYcbcrRunsFast(std::uint8_t* out, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                          std::size_t count, simd::KernelSet set);

/// A row of 4:2:2 groups straight to B, G, R pixels; `y`, `cb`, `cr` are
/// scratch runs of `count` samples. With AVX2, groups whose two pixels
/// share one Cb and one Cr byte are converted straight from the groups;
/// the rest (and other sets) unpack into the runs and convert those.
void bgrFromPairsFast(std::uint8_t* out, const std::uint8_t* groups, const PairOffsets& at,
                      std::size_t count, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                      simd::KernelSet set);

/// A row whose chroma sample k serves pixels 2k and 2k + 1: separate Cb
/// and Cr runs (HalfChroma) or Cb, Cr pairs (ChromaPairs). The plain road
/// of both is the frames' own unpackRow.
void bgrFromHalfChromaFast(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                           const std::uint8_t* cr, std::size_t count, simd::KernelSet set);
void bgrFromChromaPairsFast(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* pairs,
                            std::size_t count, simd::KernelSet set);
/// Whether the two above have vector code for `set`.
inline bool sharedChromaFast(simd::KernelSet set) {
    return set == simd::KernelSet::Avx2;
}

/// The AVX2 bulk of the four above: the pixels written, a multiple of 32.
std::size_t bgrFromYcbcrRunsAvx2(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                                 const std::uint8_t* cr, std::size_t count);
std::size_t bgrFromPairsAvx2(std::uint8_t* out, const std::uint8_t* groups, const PairOffsets& at,
                             std::size_t count);
std::size_t bgrFromHalfChromaAvx2(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                                  const std::uint8_t* cr, std::size_t count);
std::size_t bgrFromChromaPairsAvx2(std::uint8_t* out, const std::uint8_t* y,
                                   const std::uint8_t* pairs, std::size_t count);

}  // namespace qovaframekit::preview
