// The staged whole-line writer of column-major strips against plain byte
// stores: every column phase inside a 64-byte line, short and long columns,
// pieces of 16 and 32 rows (with the shifted last piece) and byte tails,
// strips in the middle of the planes with guard bytes all around.
#include "convert/column_lines.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

using qovaframekit::ColumnLines;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 256;

enum class Pieces { Rows16, Rows32, Rows16ThenBytes };

struct Case {
    int height;
    int phase;  // byte offset of plane 0 from a 64-byte boundary
    int firstColumn;
    int columns;
    Pieces pieces;
};

// Three planes of `width` columns back to back in one 64-byte aligned
// block, the first one `phase` bytes past a line boundary, guard bytes
// before and after.
struct Planes {
    Planes(int width, int height, int phase)
        : planeBytes(static_cast<std::size_t>(width) * height),
          total(2 * kGuardBytes + static_cast<std::size_t>(phase) + 3 * planeBytes),
          storage(static_cast<std::uint8_t*>(std::aligned_alloc(64, (total + 63) / 64 * 64))) {
        std::memset(storage, kGuard, total);
        for (int p = 0; p < 3; ++p)
            plane[p] = storage + kGuardBytes + phase + static_cast<std::size_t>(p) * planeBytes;
    }
    ~Planes() { std::free(storage); }
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;

    std::size_t planeBytes;
    std::size_t total;
    std::uint8_t* storage;
    std::uint8_t* plane[3];
};

// Rows at which the pieces of a column start, top to bottom: whole pieces,
// then one piece ending at the last row when the height is not a multiple
// (it repeats rows already given).
std::vector<int> pieceRows(int height, int rows) {
    std::vector<int> starts;
    for (int y = 0; y + rows <= height; y += rows) starts.push_back(y);
    if (height % rows != 0 && height >= rows) starts.push_back(height - rows);
    return starts;
}

template <int kPlanes, int kColumns>
__attribute__((target("avx2"))) void writeStrip(const Case& k, std::uint8_t* const* planes,
                                                const std::vector<std::uint8_t>& values) {
    using Lines = ColumnLines<kPlanes, kColumns>;
    const auto h = static_cast<std::size_t>(k.height);
    // values of plane p, strip column c, row y
    const auto value = [&](int p, int c, int y) {
        return &values[(static_cast<std::size_t>(p) * k.columns + c) * h + y];
    };
    Lines lines(planes, h, static_cast<std::size_t>(k.firstColumn), k.columns);
    const int rows = k.pieces == Pieces::Rows32 ? 32 : 16;
    const std::vector<int> starts = pieceRows(k.height, rows);
    std::vector<int> order(static_cast<std::size_t>(kPlanes * k.columns));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 engine(static_cast<std::uint32_t>(k.height));
    std::size_t next = 0;
    for (int band = 0; band < k.height; band += Lines::kBandRows) {
        const int bandEnd = std::min(k.height, band + Lines::kBandRows);
        // Columns and planes of a band in a scrambled order: the writer
        // takes them in any order.
        // A piece goes in with the band that holds its last row.
        for (; next < starts.size() && starts[next] + rows <= bandEnd; ++next) {
            const int y =
                k.pieces == Pieces::Rows16ThenBytes && starts[next] % rows != 0 ? -1 : starts[next];
            std::shuffle(order.begin(), order.end(), engine);
            for (const int i : order) {
                const int p = i % kPlanes;
                const int c = i / kPlanes;
                if (y < 0) continue;
                if (rows == 32)
                    lines.put(p, c, y,
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value(p, c, y))));
                else
                    lines.put(p, c, y,
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(value(p, c, y))));
            }
        }
        if (k.pieces == Pieces::Rows16ThenBytes && bandEnd == k.height) {
            const int tail = k.height / rows * rows;
            for (int p = 0; p < kPlanes; ++p)
                for (int c = 0; c < k.columns; ++c)
                    if (tail < k.height)
                        lines.putBytes(p, c, tail, value(p, c, tail), k.height - tail);
        }
        // Short columns under a piece go in byte by byte rows.
        if (k.pieces != Pieces::Rows16ThenBytes && k.height < rows) {
            for (int p = 0; p < kPlanes; ++p)
                for (int c = 0; c < k.columns; ++c)
                    lines.putBytes(p, c, 0, value(p, c, 0), k.height);
        }
        if (band + Lines::kBandRows < k.height) lines.endBand();
    }
    lines.finish();
}

template <int kPlanes, int kColumns>
void checkCase(const Case& k) {
    SCOPED_TRACE(::testing::Message()
                 << kPlanes << " planes, strip of " << kColumns << ": height " << k.height
                 << ", phase " << k.phase << ", columns " << k.firstColumn << "+" << k.columns
                 << ", pieces " << static_cast<int>(k.pieces));
    const int width = k.firstColumn + k.columns + 1;
    Planes got(width, k.height, k.phase);
    Planes want(width, k.height, k.phase);
    std::mt19937 engine(static_cast<std::uint32_t>(k.height * 131 + k.phase * 7 + k.columns));
    // room for a 32-byte load past the last value
    std::vector<std::uint8_t> values(3 * static_cast<std::size_t>(k.columns) * k.height + 32);
    for (auto& v : values) v = static_cast<std::uint8_t>(engine() >> 24);
    // The oracle: sample (x, y) of plane p at plane + x * height + y.
    for (int p = 0; p < kPlanes; ++p)
        for (int c = 0; c < k.columns; ++c)
            for (int y = 0; y < k.height; ++y)
                want.plane[p][static_cast<std::size_t>(k.firstColumn + c) * k.height + y] =
                    values[(static_cast<std::size_t>(p) * k.columns + c) * k.height + y];
    writeStrip<kPlanes, kColumns>(k, got.plane, values);
    ASSERT_EQ(0, std::memcmp(got.storage, want.storage, got.total));
}

bool haveAvx2() {
    return __builtin_cpu_supports("avx2");
}

// Heights 1..200 (under one band, one band and a tail, several bands) with
// the strip starting at every phase of a line.
TEST(ColumnLines, ShortAndMediumColumnsAtEveryPhase) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    for (int height = 1; height <= 200; ++height) {
        for (int phase = 0; phase < 64; phase += (height % 8 == 0 ? 1 : 9)) {
            const auto pieces = static_cast<Pieces>((height + phase) % 3);
            const int columns = 1 + (height * 5 + phase) % 4;
            checkCase<3, 32>({height, phase, 1 + phase % 2, columns, pieces});
        }
    }
}

// The tall columns of a 4096 x 3000 image: 3000 = 46 bands + 56 rows, and
// columns 3000 bytes apart start at every multiple of 8 inside a line; a
// base phase on every byte reaches every phase of a line.
TEST(ColumnLines, TallColumnsEveryPieceSize) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    for (int phase = 0; phase < 64; ++phase) {
        const auto pieces = static_cast<Pieces>(phase % 3);
        checkCase<3, 32>({3000, phase, 3, 8, pieces});
    }
}

// Full strips of 32 and 64 columns, one, two and three planes, and heights
// whose last band is shorter than a piece (the shifted piece starts in the
// band before).
TEST(ColumnLines, FullStripsAndPlaneCounts) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    const int heights[] = {64, 65, 72, 80, 127, 128, 129, 136, 1080};
    for (const int height : heights) {
        for (const int phase : {0, 1, 31, 63}) {
            for (const Pieces pieces : {Pieces::Rows16, Pieces::Rows32, Pieces::Rows16ThenBytes}) {
                checkCase<3, 32>({height, phase, 0, 32, pieces});
                checkCase<3, 64>({height, phase, 2, 64, pieces});
                checkCase<2, 32>({height, phase, 1, 17, pieces});
                checkCase<1, 64>({height, phase, 1, 40, pieces});
            }
        }
    }
}

}  // namespace
