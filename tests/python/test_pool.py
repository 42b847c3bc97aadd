"""Pools and limiters: who holds which reference, and for how long."""
import gc
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import qovaframekit as qfk


def wait_for(condition, seconds=10.0):
    """The reserver works on its own thread: poll until it has."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def test_pool_frames_are_frames():
    with qfk.FramePool() as pool:
        frame = pool.get_frame("MONO8_TOPDOWN", 4, 2)
        frame.copy_in(bytes(range(8)))
        np.testing.assert_array_equal(frame.get(), np.arange(8, dtype=np.uint8).reshape(2, 4))
        assert pool.free_frame_count == 0
    assert pool.closed


def test_a_collected_frame_goes_back_and_is_reused():
    with qfk.FramePool() as pool:
        pool.start_reserver(1, 4)
        frame = pool.get_frame("MONO8_TOPDOWN", 4, 2)
        frame.copy_in(bytes(range(8)))
        frame.timestamp = 3.0
        del frame
        gc.collect()
        assert wait_for(lambda: pool.free_frame_count >= 1)
        # Last in, first out: the frame that came back (or one the reserver
        # made after it, without pixels).
        again = pool.get_frame("MONO8_TOPDOWN", 4, 2)
        assert again.timestamp == 3.0 or not again.has_data
        pool.stop_reserver()
        assert pool.free_frame_count == 0


def test_without_the_reserver_returned_frames_are_deleted():
    limiter = qfk.MemoryLimiter()
    with qfk.FramePool(limiter) as pool:
        frame = pool.get_frame("MONO8_TOPDOWN", 4, 2)
        frame.copy_in(bytes(8))
        assert limiter.memory_used == 8
        del frame
        assert pool.free_frame_count == 0 and limiter.memory_used == 0


def test_frames_outlive_the_pool():
    limiter = qfk.MemoryLimiter()
    pool = qfk.FramePool(limiter)
    pool.start_reserver(2, 4)
    frames = [pool.get_frame("MONO8_TOPDOWN", 4, 2) for _ in range(3)]
    pool.close()
    del pool, limiter
    gc.collect()
    for k, frame in enumerate(frames):
        frame.copy_in(bytes([k]) * 8)
        assert (frame.get() == k).all()
    assert frames[0].limiter.memory_used == 24
    kept = frames[0].limiter
    del frames, frame
    assert kept.memory_used == 0


def test_a_closed_pool_refuses_work():
    pool = qfk.FramePool()
    pool.close()
    pool.close()  # twice is fine
    for call in (lambda: pool.get_frame("MONO8_TOPDOWN", 4, 2), lambda: pool.start_reserver(1, 2),
                 pool.stop_reserver, lambda: pool.free_frame_count):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_memory_limiter_refusal_is_a_memory_error():
    limiter = qfk.MemoryLimiter(16)
    first = qfk.Frame("MONO8_TOPDOWN", 4, 4, limiter=limiter)
    first.copy_in(bytes(16))  # used + size == limit: allowed
    assert limiter.memory_used == 16 and limiter.memory_limit == 16
    second = qfk.Frame("MONO8_TOPDOWN", 1, 1, limiter=limiter)
    with pytest.raises(MemoryError, match="refused"):
        second.copy_in(bytes(1))
    with pytest.raises(MemoryError):
        second.copy_region_in(bytes(4), 2, 2, 0, 0)
    assert not second.has_data
    del first
    assert limiter.memory_used == 0
    second.copy_in(bytes(1))
    limiter.memory_limit = 0
    limiter.reset()
    assert limiter.memory_limit == 16 and limiter.memory_used == 0


def test_pool_limiter_is_charged_by_pool_frames():
    limiter = qfk.MemoryLimiter(100)
    with qfk.FramePool(limiter) as pool:
        frame = pool.get_frame("BAYER8_RGGB", 10, 10)
        frame.copy_in(bytes(100))
        assert limiter.memory_used == 100 and frame.limiter is limiter
        with pytest.raises(MemoryError):
            pool.get_frame("MONO8_TOPDOWN", 1, 1).copy_in(b"x")


def test_a_frame_keeps_its_limiter_alive():
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2, limiter=qfk.MemoryLimiter(8))
    gc.collect()
    frame.copy_in(bytes(8))
    assert frame.limiter.memory_used == 8
    del frame  # credits the limiter it kept


def test_physical_memory_limiter():
    limiter = qfk.PhysicalMemoryMemoryLimiter(90)
    assert limiter.memory_used == 0 and limiter.memory_limit > 0
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2, limiter=limiter)
    frame.copy_in(bytes(8))
    assert isinstance(limiter, qfk.IMemoryLimiter)
    assert qfk.PhysicalMemoryMemoryLimiter(0).memory_limit == 0


def test_reserver_bounds_are_checked():
    with qfk.FramePool() as pool, pytest.raises(ValueError):
        pool.start_reserver(4, 2)


def test_a_thread_that_cannot_start_raises_brexception():
    # Without address space for a thread stack the reserver cannot start.
    script = textwrap.dedent("""
        import resource
        import qovaframekit as qfk
        pool = qfk.FramePool()
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 20), resource.RLIM_INFINITY))
        try:
            pool.start_reserver(1, 2)
        except RuntimeError as error:
            print(type(error).__name__, isinstance(error, qfk.BRException))
            print(error.identifier)
            print(error.message)
        else:
            print("started")
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=60)
    assert out.stdout.splitlines() == [
        "BRException True", "lumetra:QOVAFramePool:threadError",
        "Unable to start the QOVAFramePool reserver thread."], out.stderr
