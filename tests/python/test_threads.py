"""Several Python threads delivering several frames at once (the GIL is
released inside the library) give what one thread gives."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import qovaframekit as qfk
from conftest import pack12

CODES = ["BAYER12_PACKED_RGGB", "MONO12_PACKED", "YUVHYBRID_NV12", "RGB24_BGR8_BOTTOMUP",
         "BAYER8_GBRG", "YUVPACKED_YUYV"]


def raw_for(code, width, height, seed):
    rng = np.random.default_rng(seed)
    if code.startswith(("MONO12_PACKED", "BAYER12_PACKED")):
        return pack12(rng.integers(0, 4096, (height, width), dtype=np.uint16))
    return rng.integers(0, 256, qfk.find_format(code).raw_size(width, height), dtype=np.uint8)


def work(frame, raw):
    frame.copy_in(raw)
    return frame.get(dtype=np.float32), frame.get("gray"), frame.preview()


def test_many_frames_on_many_threads_match_one_thread():
    width, height = 160, 120
    jobs = [(code, seed) for seed in range(4) for code in CODES]
    raws = [raw_for(code, width, height, seed) for code, seed in jobs]
    serial = [work(qfk.Frame(code, width, height), raw) for (code, _), raw in zip(jobs, raws)]
    frames = [qfk.Frame(code, width, height) for code, _ in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(work, frames, raws))
    for expected, got in zip(serial, parallel):
        for a, b in zip(expected, got):
            np.testing.assert_array_equal(a, b)


def test_one_frame_shared_by_threads_is_used_one_call_at_a_time():
    # A Bayer frame changes its own state during a gray request; the frame's
    # lock keeps concurrent callers apart.
    width, height = 96, 64
    frame = qfk.Frame("BAYER12_PACKED_GRBG", width, height)
    frame.copy_in(raw_for("BAYER12_PACKED_GRBG", width, height, 7))
    rgb, mosaic = frame.get(), frame.get("gray")

    def ask(k):
        return frame.get("gray" if k % 2 else None)

    with ThreadPoolExecutor(max_workers=8) as pool:
        answers = list(pool.map(ask, range(64)))
    for k, answer in enumerate(answers):
        np.testing.assert_array_equal(answer, mosaic if k % 2 else rgb)
    assert frame.dims == (width, height, 3)


def test_pool_frames_released_on_other_threads():
    limiter = qfk.MemoryLimiter()
    with qfk.FramePool(limiter) as pool:
        pool.start_reserver(2, 8)

        def cycle(k):
            frame = pool.get_frame("MONO8_TOPDOWN", 64, 48)
            frame.copy_in(bytes([k % 256]) * (64 * 48))
            return int(frame.get()[0, 0])

        with ThreadPoolExecutor(max_workers=8) as workers:
            assert list(workers.map(cycle, range(200))) == [k % 256 for k in range(200)]
    assert limiter.memory_used == 0
