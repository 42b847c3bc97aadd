"""Previews as top-down RGB arrays, and the .bmp files they make."""
import numpy as np
import pytest

import qovaframekit as qfk
from conftest import pack12, ycbcr_to_rgb

H, W = 5, 7  # rows of 7 pixels pad to 8 (8-bit), 16 (16-bit) and 24 bytes (24-bit)


def frame_with(code, raw, width=W, height=H):
    frame = qfk.Frame(code, width, height)
    frame.copy_in(raw)
    return frame


def test_mono8_preview_is_the_picture(rng):
    image = rng.integers(0, 256, (H, W), dtype=np.uint8)
    preview = frame_with("MONO8_BOTTOMUP", image[::-1].tobytes()).preview()
    assert preview.dtype == np.uint8 and preview.shape == (H, W)
    np.testing.assert_array_equal(preview, image)


def test_packed12_preview_keeps_the_high_bytes(rng):
    image = rng.integers(0, 4096, (H, W), dtype=np.uint16)
    np.testing.assert_array_equal(frame_with("MONO12_PACKED", pack12(image)).preview(),
                                  (image >> 4).astype(np.uint8))


def test_bgr8_preview_is_rgb_top_down(rng):
    image = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    preview = frame_with("RGB24_BGR8", image[..., ::-1].tobytes()).preview()
    assert preview.shape == (H, W, 3)
    np.testing.assert_array_equal(preview, image)


def test_565_preview_drops_the_low_green_bit(rng):
    words = rng.integers(0, 65536, (H, W), dtype=np.uint16)
    preview = frame_with("RGB16_565", words.astype("<u2").tobytes()).preview()
    r5, g5, b5 = words >> 11, (words >> 6) & 31, words & 31
    expected = np.stack([(c << 3) | (c >> 2) for c in (r5, g5, b5)], axis=-1).astype(np.uint8)
    np.testing.assert_array_equal(preview, expected)


def test_yuyv_preview_converts_each_pixel(rng):
    width = 8
    y = rng.integers(0, 256, (H, width), dtype=np.uint8)
    cb = rng.integers(0, 256, (H, width // 2), dtype=np.uint8)
    cr = rng.integers(0, 256, (H, width // 2), dtype=np.uint8)
    groups = np.stack([y[:, 0::2], cb, y[:, 1::2], cr], axis=-1)
    preview = frame_with("YUVPACKED_YUYV", groups.tobytes(), width).preview()
    np.testing.assert_array_equal(
        preview, ycbcr_to_rgb(y, np.repeat(cb, 2, axis=1), np.repeat(cr, 2, axis=1)))


@pytest.mark.parametrize("code,shape", [
    ("MONO8_TOPDOWN", (H, W)), ("RGB24_BGR8", (H, W, 3)), ("RGB16_555", (H, W, 3)),
    ("BAYER8_GRBG", (H, W, 3)), ("RGB16_X2R10G10B10", (H, W, 3))])
def test_bmp_file_reads_back_as_the_preview(rng, tmp_path, code, shape):
    PIL = pytest.importorskip("PIL.Image")
    frame = qfk.Frame(code, W, H)
    frame.copy_in(rng.integers(0, 256, frame.data_size, dtype=np.uint8))
    path = tmp_path / "preview.bmp"
    frame.save_bmp(path)
    with PIL.open(path) as bmp:
        assert bmp.size == (W, H)
        picture = np.asarray(bmp.convert("L" if len(shape) == 2 else "RGB"))
    expected = frame.preview()
    if code == "RGB16_555":  # readers widen 5 bits their own way; compare the 5 bits
        picture, expected = picture >> 3, expected >> 3
    np.testing.assert_array_equal(picture, expected)


def test_save_bmp_reports_os_errors(tmp_path):
    frame = frame_with("MONO8_TOPDOWN", bytes(W * H))
    with pytest.raises(OSError):
        frame.save_bmp(tmp_path / "missing" / "x.bmp")


@pytest.mark.parametrize("code,bits", [("BAYER10_RGGB", 10), ("BAYER12_GRBG", 12),
                                       ("BAYER14_BGGR", 14)])
def test_bayer_words_above_the_frames_bits_refuse_a_preview(tmp_path, code, bits):
    words = np.full((H, W), 2 ** bits - 1, dtype=np.uint16)
    frame = frame_with(code, words.astype("<u2").tobytes())
    assert (frame.preview() == 255).all()  # the top value itself fits
    words[2, 3] = 2 ** bits
    frame.copy_in(words.astype("<u2").tobytes())
    path = tmp_path / "preview.bmp"
    for call in (frame.preview, lambda: frame.save_bmp(path)):
        with pytest.raises(ValueError, match=f"above {2 ** bits - 1}"):
            call()
    assert not path.exists()
    assert frame.get("gray")[2, 3] == 2 ** bits  # the pixels stay as received
