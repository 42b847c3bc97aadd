// Whole-line streaming writes for a strip of consecutive columns of up to
// three column-major planes of the same height (column x of a plane starts
// at plane + x * height).
//
// A kernel that writes a column-major plane piece by piece (16 or 32 rows
// of one column at a time) touches one partial 64-byte line per column and
// plane; with a large image every one of them is fetched for ownership
// before its first store, and the planes do not stay in the cache anyway.
// ColumnLines stages the pieces instead and writes each aligned 64-byte
// line of a column, once it is complete, with two streaming stores: no
// fetch, one full write-combined line. Alignment comes from the addresses
// (the planes come from the caller's allocator): a column starts anywhere
// in a line, so its first and last lines are shared with the neighbouring
// columns (another strip, or an earlier column of this one). Those partial
// lines go out with plain stores of exactly this column's bytes; no byte
// outside the pieces given is ever written.
//
// Usage (inside a function compiled for AVX2):
//
//     ColumnLines<3, 32> lines(planes, height, firstColumn, columns);
//     for (int band = 0; band < height; band += ColumnLines<3, 32>::kBandRows) {
//         // every column of the strip, rows [band, min(band + 64, height)),
//         // in pieces of 16 or 32 rows, in any order:
//         lines.put(plane, column, row, piece);   // column: 0..columns-1
//         if (band + 64 < height) lines.endBand();
//     }
//     lines.finish();                             // last lines, then sfence
//
// put() is one store into the stage (no branch); putBytes() copies a piece
// of any length (columns shorter than a piece). A piece may also start up
// to 32 rows before the current band when it repeats rows already given
// with the same values (the shifted last tile of an image whose height is
// not a multiple of the tile); it must end inside the band and the column.
// endBand() writes one line per column and plane and moves the stage on by
// 64 rows: call it after every 64 rows, never after the last band.
//
// Stage: per column and plane 32 bytes of slack for the repeated rows, then
// 128 bytes: the line that holds row `band` of the column and the next one
// (a band of 64 rows starting anywhere in a line reaches into the next).
// That is 5 KiB per plane at 32 columns (15 KiB for three planes), 10 KiB
// per plane at 64 columns; the object lives on the kernel's stack.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qovaframekit {

template <int kPlanes, int kColumns>
class ColumnLines {
    static_assert(kPlanes >= 1 && kPlanes <= 3);
    static_assert(kColumns >= 1 && kColumns <= 64);

public:
    static constexpr int kBandRows = 64;
    static constexpr int kLineBytes = 64;

    // Columns firstColumn .. firstColumn + columns - 1 of the kPlanes
    // planes at planes[0..kPlanes-1]; 1 <= columns <= kColumns, height >= 1.
    ColumnLines(std::uint8_t* const* planes, std::size_t height, std::size_t firstColumn,
                int columns)
        : height_(height), columns_(columns) {
        for (int p = 0; p < kPlanes; ++p) {
            for (int c = 0; c < columns; ++c) {
                std::uint8_t* const start = planes[p] + (firstColumn + c) * height;
                const auto address = reinterpret_cast<std::uintptr_t>(start);
                column_[p][c] = start;
                line_[p][c] = address & ~std::uintptr_t{kLineBytes - 1};
                // row r of the band sits at stage byte (start - line) + r
                at_[p][c] = stage(p, c) + (address & (kLineBytes - 1));
            }
        }
    }
    ~ColumnLines() {
        if (!finished_) finish();
    }
    ColumnLines(const ColumnLines&) = delete;
    ColumnLines& operator=(const ColumnLines&) = delete;

    int bandRow() const { return band_; }

    // Rows row .. row + 15 of one column.
    __attribute__((always_inline)) void put(int plane, int column, int row, __m128i piece) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at_[plane][column] + (row - band_)), piece);
    }
    // Rows row .. row + 31 of one column.
    __attribute__((target("avx2"), always_inline)) void put(int plane, int column, int row,
                                                            __m256i piece) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at_[plane][column] + (row - band_)), piece);
    }

    // count rows from row of one column (a short column, or a tail shorter
    // than a piece): same bounds as the vector pieces.
    void putBytes(int plane, int column, int row, const std::uint8_t* bytes, int count) {
        std::memcpy(at_[plane][column] + (row - band_), bytes, static_cast<std::size_t>(count));
    }

    // Every column has its rows band .. band + 63: the line that holds row
    // `band` is complete. Write it and move the next one to the front.
    __attribute__((target("avx2"))) void endBand() {
        for (int p = 0; p < kPlanes; ++p) {
            for (int c = 0; c < columns_; ++c) {
                std::uint8_t* const s = stage(p, c);
                writeLine(p, c, line_[p][c], s);
                const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(s + 64));
                const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(s + 96));
                _mm256_store_si256(reinterpret_cast<__m256i*>(s), a);
                _mm256_store_si256(reinterpret_cast<__m256i*>(s + 32), b);
                line_[p][c] += kLineBytes;
            }
        }
        band_ += kBandRows;
    }

    // Every row of every column is in: write the staged lines, then fence
    // so that the streamed lines are ordered before whatever comes next.
    __attribute__((target("avx2"))) void finish() {
        for (int p = 0; p < kPlanes; ++p) {
            for (int c = 0; c < columns_; ++c) {
                writeLine(p, c, line_[p][c], stage(p, c));
                writeLine(p, c, line_[p][c] + kLineBytes, stage(p, c) + kLineBytes);
            }
        }
        _mm_sfence();
        finished_ = true;
    }

private:
    static constexpr int kSlack = 32;
    static constexpr int kStageBytes = kSlack + 2 * kLineBytes;

    std::uint8_t* stage(int p, int c) { return stage_[p][c] + kSlack; }

    // The line at `line` (64-byte aligned address) from its staged copy:
    // streamed when the column covers it whole, else only the column's
    // bytes with plain stores (nothing when the column misses it).
    __attribute__((target("avx2"))) void writeLine(int p, int c, std::uintptr_t line,
                                                   const std::uint8_t* staged) {
        const auto begin = reinterpret_cast<std::uintptr_t>(column_[p][c]);
        const std::uintptr_t end = begin + height_;
        const std::uintptr_t lo = std::max(line, begin);
        const std::uintptr_t hi = std::min(line + kLineBytes, end);
        if (lo >= hi) return;
        std::uint8_t* const to = column_[p][c] + (lo - begin);
        if (hi - lo == kLineBytes) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(staged)));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(to + 32),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(staged + 32)));
        } else {
            std::memcpy(to, staged + (lo - line), hi - lo);
        }
    }

    // stage(p, c) is 32-byte aligned: the slack and both lines are.
    alignas(64) std::uint8_t stage_[kPlanes][kColumns][kStageBytes];
    std::uint8_t* column_[kPlanes][kColumns];
    std::uintptr_t line_[kPlanes][kColumns];
    std::uint8_t* at_[kPlanes][kColumns];
    std::size_t height_;
    int columns_;
    int band_ = 0;
    bool finished_ = false;
};

}  // namespace qovaframekit
