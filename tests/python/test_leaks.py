"""Ten thousand deliveries and frames leave nothing behind."""
import gc
import tracemalloc

import numpy as np

import qovaframekit as qfk

CYCLES = 10_000


def outstanding():
    c = qfk._delivery_counts()
    return c["allocated"] - c["deallocated"] - c["arrays_freed"]


def test_delivered_arrays_are_traced_while_alive():
    # Shows the measurement below would see a leak of array memory.
    frame = qfk.Frame("MONO8_TOPDOWN", 256, 256)
    frame.copy_in(bytes(256 * 256))
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        picture = frame.get(dtype=np.float64)
        assert tracemalloc.get_traced_memory()[0] - before >= picture.nbytes
        del picture
        assert tracemalloc.get_traced_memory()[0] - before < 4096
    finally:
        tracemalloc.stop()


def test_no_leak_over_ten_thousand_get_collect_cycles():
    frame = qfk.Frame("BAYER8_RGGB", 8, 6)
    frame.copy_in(bytes(range(48)))
    frame.metadata["exposure"] = 0.01
    limiter = qfk.MemoryLimiter()
    pool_limiter = qfk.MemoryLimiter()
    pool = qfk.FramePool(pool_limiter)
    pool.start_reserver(1, 2)
    source = bytes(range(64))
    start = outstanding()

    def cycle(k):
        frame.get(dtype=np.float64)
        frame.get("gray")
        try:
            frame.get("bayer", bayer_alignment="RGGB")  # refused: not a gray frame
        except ValueError:
            pass
        else:
            raise AssertionError("an RGB frame was demosaiced")
        other = qfk.Frame("MONO8_TOPDOWN", 4, 4, limiter=limiter)
        other.copy_in(bytes(16))
        other.metadata["k"] = k
        other.metadata["v"] = np.ones(3)
        other.preview()
        _ = frame.metadata["exposure"]
        pooled = pool.get_frame("MONO8_TOPDOWN", 4, 4)  # reused, or made by the reserver
        pooled.copy_region_in(source, 8, 8, k % 5, k % 3)
        pooled.get(dtype=np.float32)

    for k in range(200):  # warm up caches and free lists
        cycle(k)
    gc.collect()
    tracemalloc.start()
    try:
        base = tracemalloc.get_traced_memory()[0]
        for k in range(CYCLES):
            cycle(k)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - base
    finally:
        tracemalloc.stop()
    pool.close()
    assert outstanding() == start
    assert limiter.memory_used == 0 and pool_limiter.memory_used == 0
    assert grown < 64 * 1024, grown
