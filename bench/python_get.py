#!/usr/bin/env python3
"""Frame.get() from Python against the same job in NumPy, at 1920 x 1080.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_get.py [--repeat N]

Rows: the library's delivery into its own array; the same delivery copied
once more (what a binding without the allocator would cost); and the job
written in NumPy: unpack the 12-bit pairs, normalise, lay out column-major.
Prints the median milliseconds of each row.

As in the C++ benchmarks, glibc's mmap and trim thresholds are pinned
first, so big buffers come back from the heap and every row times its work
rather than the page faults of fresh memory (a row that keeps two large
arrays alive, as get + copy does, would otherwise pay them on every run).
QFK_BENCH_FRESH_PAGES=1 leaves glibc's defaults.
"""
import argparse
import ctypes
import ctypes.util
import os
import statistics
import time

import numpy as np

import qovaframekit as qfk

WIDTH, HEIGHT = 1920, 1080


def numpy_unpack12(packed, width, height, dtype):
    """Two 12-bit pixels in three bytes -> (height, width) in Fortran order."""
    pairs = np.frombuffer(packed, dtype=np.uint8).reshape(height, width // 2, 3)
    pairs = pairs.astype(np.uint16)
    image = np.empty((height, width), dtype=np.uint16)
    image[:, 0::2] = (pairs[..., 0] << 4) | (pairs[..., 1] & 15)
    image[:, 1::2] = (pairs[..., 2] << 4) | (pairs[..., 1] >> 4)
    if dtype == np.uint16:
        return np.asfortranarray(image)
    return np.asfortranarray(image / np.float64(4096)).astype(dtype, copy=False)


def pin_heap():
    """mallopt(M_MMAP_THRESHOLD, 1 GiB), mallopt(M_TRIM_THRESHOLD, 1 GiB)."""
    if os.environ.get("QFK_BENCH_FRESH_PAGES") == "1":
        return "glibc defaults (fresh pages)"
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    m_trim_threshold, m_mmap_threshold = -1, -3
    if not (libc.mallopt(m_mmap_threshold, 1 << 30) and libc.mallopt(m_trim_threshold, 1 << 30)):
        return "glibc defaults (mallopt refused)"
    return "heap reused (mmap and trim thresholds 1 GiB)"


def median_ms(job, repeat):
    job()  # warm up
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        job()
        times.append(time.perf_counter() - start)
    return 1e3 * statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()
    heap = pin_heap()

    rng = np.random.default_rng(1)
    packed = rng.integers(0, 256, WIDTH * HEIGHT * 3 // 2, dtype=np.uint8).tobytes()
    frame = qfk.Frame("MONO12_PACKED", WIDTH, HEIGHT)
    frame.copy_in(packed)
    np.testing.assert_array_equal(frame.get(), numpy_unpack12(packed, WIDTH, HEIGHT, np.uint16))
    np.testing.assert_array_equal(frame.get(dtype=np.float64),
                                  numpy_unpack12(packed, WIDTH, HEIGHT, np.float64))
    bayer = qfk.Frame("BAYER12_PACKED_GRBG", WIDTH, HEIGHT)
    bayer.copy_in(packed)

    rows = [
        ("MONO12_PACKED -> uint16", [
            ("frame.get()", lambda: frame.get()),
            ("frame.get() + np.array(copy=True)", lambda: np.array(frame.get(), copy=True)),
            ("NumPy unpack + Fortran layout", lambda: numpy_unpack12(packed, WIDTH, HEIGHT,
                                                                       np.uint16)),
        ]),
        ("MONO12_PACKED -> float64", [
            ("frame.get(dtype=float64)", lambda: frame.get(dtype=np.float64)),
            ("frame.get(dtype=float64) + copy",
             lambda: np.array(frame.get(dtype=np.float64), copy=True)),
            ("NumPy unpack + normalise + Fortran layout",
             lambda: numpy_unpack12(packed, WIDTH, HEIGHT, np.float64)),
        ]),
        ("BAYER12_PACKED_GRBG -> RGB float64", [
            ("frame.get(dtype=float64)", lambda: bayer.get(dtype=np.float64)),
        ]),
    ]
    print(f"{WIDTH} x {HEIGHT}, median of {args.repeat} runs, {heap}")
    for title, jobs in rows:
        print(title)
        for name, job in jobs:
            print(f"  {name:45s} {median_ms(job, args.repeat):8.2f} ms")


if __name__ == "__main__":
    main()
