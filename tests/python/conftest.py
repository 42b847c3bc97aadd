"""Raw camera layouts built with NumPy, and the pictures they must give."""
import numpy as np
import pytest


@pytest.fixture
def rng():
    return np.random.default_rng(20240611)


def pack12(image):
    """Rows of 12-bit pixels, two in three bytes; odd rows get a pad pixel."""
    height, width = image.shape
    padded = np.zeros((height, width + width % 2), dtype=np.uint16)
    padded[:, :width] = image
    first, second = padded[:, 0::2], padded[:, 1::2]
    packed = np.empty((height, padded.shape[1] // 2, 3), dtype=np.uint8)
    packed[:, :, 0] = first >> 4
    packed[:, :, 1] = (first & 15) | ((second & 15) << 4)
    packed[:, :, 2] = second >> 4
    return packed.tobytes()


def ycbcr_to_rgb(y, cb, cr):
    y, cb, cr = (np.asarray(v, dtype=np.int32) for v in (y, cb, cr))
    r = (298 * y + 409 * cr - 56992) >> 8
    g = (298 * y - 100 * cb - 208 * cr + 34784) >> 8
    b = (298 * y + 516 * cb - 70688) >> 8
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255).astype(np.uint8)


# Phase of each cell position (x even/odd, y even/odd) per alignment code:
# 0 green on a red row, 1 green on a blue row, 2 red, 3 blue.
_PHASES = {0: (0, 2, 3, 1), 1: (1, 3, 2, 0), 2: (3, 1, 0, 2), 4: (2, 0, 1, 3)}


def demosaic(mosaic, alignment, bits):
    """Gradient-corrected bilinear demosaic, 5 x 5 kernels, mirrored border."""
    height, width = mosaic.shape
    p = np.pad(mosaic.astype(np.float64), 2, mode="reflect")

    def at(dx, dy):
        return p[2 + dy:2 + dy + height, 2 + dx:2 + dx + width]

    c = at(0, 0)
    h1, v1 = at(-1, 0) + at(1, 0), at(0, -1) + at(0, 1)
    h2, v2 = at(-2, 0) + at(2, 0), at(0, -2) + at(0, 2)
    d = at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1)
    across = (5 * c + 4 * h1 - h2 - d + 0.5 * v2) / 8
    along = (5 * c + 4 * v1 - v2 - d + 0.5 * h2) / 8
    green = (4 * c + 2 * (h1 + v1) - (h2 + v2)) / 8
    opposite = (6 * c + 2 * d - 1.5 * (h2 + v2)) / 8
    by_phase = {0: (across, c, along), 1: (along, c, across),
                2: (c, green, opposite), 3: (opposite, green, c)}
    top = (2 ** bits - 1) if bits == 8 else (65535 / 2 ** (16 - bits))
    out = np.empty((height, width, 3), dtype=np.float64)
    ys, xs = np.indices((height, width))
    phase = np.choose((xs % 2) + 2 * (ys % 2), _PHASES[alignment])
    for k, planes in by_phase.items():
        for band in range(3):
            out[..., band][phase == k] = planes[band][phase == k]
    out = np.where(out >= top, np.trunc(top), np.trunc(np.maximum(out, 0.0)))
    return out.astype(np.uint8 if bits == 8 else np.uint16)


def mosaic_of(rgb, alignment):
    """The samples a sensor with that filter pattern records of `rgb`."""
    height, width, _ = rgb.shape
    ys, xs = np.indices((height, width))
    phase = np.choose((xs % 2) + 2 * (ys % 2), _PHASES[alignment])
    band = np.choose(phase, (1, 1, 0, 2))
    return np.take_along_axis(rgb, band[..., None], axis=2)[..., 0]
