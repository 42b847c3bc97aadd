"""Round trips: raw layouts made with NumPy in, pictures out, one
representative code of every family, at odd sizes where the layout allows."""
import numpy as np
import pytest

import qovaframekit as qfk
from conftest import demosaic, mosaic_of, pack12, ycbcr_to_rgb

H, W = 9, 13  # odd on purpose


def frame_with(code, width, height, raw):
    frame = qfk.Frame(code, width, height)
    frame.copy_in(raw)
    return frame


def test_mono8_is_the_picture_in_fortran_order(rng):
    image = rng.integers(0, 256, (H, W), dtype=np.uint8)
    picture = frame_with("MONO8_TOPDOWN", W, H, image.tobytes()).get()
    assert picture.dtype == np.uint8 and picture.shape == (H, W)
    assert picture.flags.f_contiguous
    np.testing.assert_array_equal(picture, image)


def test_mono8_bottom_up_rows_come_out_upright(rng):
    image = rng.integers(0, 256, (H, W), dtype=np.uint8)
    frame = frame_with("MONO8_BOTTOMUP", W, H, image[::-1].tobytes())
    np.testing.assert_array_equal(frame.get(), image)


def test_mono12_le_words_and_their_normalised_types(rng):
    image = rng.integers(0, 4096, (H, W), dtype=np.uint16)
    frame = frame_with("MONO12_LE_TOPDOWN", W, H, image.astype("<u2").tobytes())
    assert frame.bits_per_sample == 12
    np.testing.assert_array_equal(frame.get(), image)
    np.testing.assert_array_equal(frame.get(dtype=np.uint8), (image >> 4).astype(np.uint8))
    np.testing.assert_array_equal(frame.get(dtype=np.int16),
                                  ((image.astype(np.int32) << 4) - 32768).astype(np.int16))
    np.testing.assert_array_equal(frame.get(dtype="float64"), image / 4096.0)
    np.testing.assert_array_equal(frame.get(dtype=np.float32), (image / 4096.0).astype(np.float32))


@pytest.mark.parametrize("code,word,dtype,expected", [
    # The examples help(Frame.get) gives.
    ("MONO12_LE_TOPDOWN", 4095, None, 4095), ("MONO12_LE_TOPDOWN", 4095, np.uint16, 4095),
    ("MONO12_LE_TOPDOWN", 4095, np.uint8, 255), ("MONO12_LE_TOPDOWN", 4095, np.uint32, 4095 << 20),
    ("MONO8_TOPDOWN", 255, np.uint16, 65280), ("MONO8_TOPDOWN", 255, np.float64, 255 / 256),
    ("MONO8_TOPDOWN", 255, np.int8, 127), ("MONO10_LE_TOPDOWN", 2000, np.uint8, 244),
])
def test_sample_conversions_as_documented(code, word, dtype, expected):
    stored = np.array([word], dtype=np.uint8 if code == "MONO8_TOPDOWN" else "<u2")
    picture = frame_with(code, 1, 1, stored.tobytes()).get(dtype=dtype)
    assert picture.dtype == (dtype or qfk.find_format(code).sample_type)
    assert picture[0, 0] == expected


def test_mono16_big_endian_samples_are_swapped(rng):
    image = rng.integers(0, 65536, (H, W), dtype=np.uint16)
    frame = frame_with("MONO16_BE_TOPDOWN", W, H, image.astype(">u2").tobytes())
    np.testing.assert_array_equal(frame.get(), image)


@pytest.mark.parametrize("width", [12, 13])
def test_mono12_packed_unpacks(rng, width):
    image = rng.integers(0, 4096, (H, width), dtype=np.uint16)
    frame = frame_with("MONO12_PACKED", width, H, pack12(image))
    np.testing.assert_array_equal(frame.get(), image)


@pytest.mark.parametrize("alignment,name", [(0, "GRBG"), (1, "GBRG"), (2, "BGGR"), (4, "RGGB")])
def test_bayer8_raw_and_demosaiced(rng, alignment, name):
    mosaic = rng.integers(0, 256, (H, W), dtype=np.uint8)
    frame = frame_with("BAYER8_" + name, W, H, mosaic.tobytes())
    assert frame.color_space == "rgb" and frame.dims == (W, H, 3)
    np.testing.assert_array_equal(frame.get("gray"), mosaic)
    rgb = frame.get()
    assert rgb.shape == (H, W, 3) and rgb.flags.f_contiguous
    np.testing.assert_array_equal(rgb, demosaic(mosaic, alignment, 8))
    # A frame's own mosaic keeps every site's own color.
    np.testing.assert_array_equal(mosaic_of(rgb, alignment), mosaic)


def test_bayer12_packed_matches_its_unpacked_twin(rng):
    mosaic = rng.integers(0, 4096, (H, 14), dtype=np.uint16)
    packed = frame_with("BAYER12_PACKED_GRBG", 14, H, pack12(mosaic))
    words = frame_with("BAYER12_GRBG", 14, H, mosaic.astype("<u2").tobytes())
    np.testing.assert_array_equal(packed.get("gray"), mosaic)
    expected = demosaic(mosaic, 0, 12)
    np.testing.assert_array_equal(packed.get(), expected)
    np.testing.assert_array_equal(words.get(), expected)
    np.testing.assert_array_equal(packed.get(dtype=np.float64), expected / 4096.0)


def test_gray_frame_demosaiced_on_request(rng):
    mosaic = rng.integers(0, 256, (H, W), dtype=np.uint8)
    frame = frame_with("MONO8_TOPDOWN", W, H, mosaic.tobytes())
    np.testing.assert_array_equal(frame.get("bayer", bayer_alignment="RGGB"),
                                  demosaic(mosaic, 4, 8))
    np.testing.assert_array_equal(frame.get("bayer", bayer_alignment=2), demosaic(mosaic, 2, 8))


def test_bgr8_interleaved_and_bottom_up(rng):
    image = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    stored = image[..., ::-1]
    np.testing.assert_array_equal(frame_with("RGB24_BGR8", W, H, stored.tobytes()).get(), image)
    upside_down = frame_with("RGB24_BGR8_BOTTOMUP", W, H, stored[::-1].tobytes())
    np.testing.assert_array_equal(upside_down.get(), image)


def test_rgb_to_gray_and_ycbcr_follow_the_fixed_point_formulas(rng):
    image = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    frame = frame_with("RGB24_RGB8", W, H, image.tobytes())
    r, g, b = (image[..., k].astype(np.int32) for k in range(3))
    np.testing.assert_array_equal(frame.get("gray"), np.minimum((54 * r + 183 * g + 18 * b) >> 8, 255))
    ycbcr = frame.get("ycbcr")
    np.testing.assert_array_equal(ycbcr[..., 0], ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16)
    np.testing.assert_array_equal(ycbcr[..., 1], ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128)
    np.testing.assert_array_equal(ycbcr[..., 2], ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)


def test_planar_rgb(rng):
    image = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    planes = np.moveaxis(image, 2, 0)  # R plane, G plane, B plane, each row-major
    np.testing.assert_array_equal(frame_with("RGB24PLANAR_8", W, H, planes.tobytes()).get(), image)


def test_rgb565_words(rng):
    r = rng.integers(0, 32, (H, W), dtype=np.uint16)
    g = rng.integers(0, 64, (H, W), dtype=np.uint16)
    b = rng.integers(0, 32, (H, W), dtype=np.uint16)
    words = (r << 11) | (g << 5) | b
    frame = frame_with("RGB16_565", W, H, words.astype("<u2").tobytes())
    expected = np.stack([r << 3, g << 2, b << 3], axis=-1).astype(np.uint8)
    np.testing.assert_array_equal(frame.get(), expected)


def test_gray_expands_to_rgb_and_ycbcr(rng):
    image = rng.integers(0, 256, (H, W), dtype=np.uint8)
    frame = frame_with("MONO8_TOPDOWN", W, H, image.tobytes())
    rgb = frame.get("rgb")
    assert rgb.shape == (H, W, 3)
    for band in range(3):
        np.testing.assert_array_equal(rgb[..., band], image)
    ycbcr = frame.get(["ycbcr"])
    np.testing.assert_array_equal(ycbcr[..., 0], ((image.astype(np.int32) * 220 + 128) >> 8) + 16)
    assert (ycbcr[..., 1:] == 128).all()


def yuyv_bytes(y, cb, cr):
    """4:2:2 groups Y0 U Y1 V; cb and cr hold one sample per pixel pair."""
    height, width = y.shape
    groups = np.empty((height, width // 2, 4), dtype=np.uint8)
    groups[..., 0], groups[..., 1] = y[:, 0::2], cb
    groups[..., 2], groups[..., 3] = y[:, 1::2], cr
    return groups.tobytes()


def test_yuyv(rng):
    width = 14
    y = rng.integers(16, 236, (H, width), dtype=np.uint8)
    cb = rng.integers(16, 241, (H, width // 2), dtype=np.uint8)
    cr = rng.integers(16, 241, (H, width // 2), dtype=np.uint8)
    frame = frame_with("YUVPACKED_YUYV", width, H, yuyv_bytes(y, cb, cr))
    full_cb, full_cr = np.repeat(cb, 2, axis=1), np.repeat(cr, 2, axis=1)
    np.testing.assert_array_equal(frame.get(), np.stack([y, full_cb, full_cr], axis=-1))
    np.testing.assert_array_equal(frame.get("rgb"), ycbcr_to_rgb(y, full_cb, full_cr))
    np.testing.assert_array_equal(frame.get("gray"), y)


def subsampled(rng, height, width):
    y = rng.integers(16, 236, (height, width), dtype=np.uint8)
    cb = rng.integers(16, 241, (height // 2, width // 2), dtype=np.uint8)
    cr = rng.integers(16, 241, (height // 2, width // 2), dtype=np.uint8)
    full = [np.repeat(np.repeat(c, 2, axis=0), 2, axis=1) for c in (cb, cr)]
    return y, cb, cr, ycbcr_to_rgb(y, *full)


def test_nv12(rng):
    height, width = 10, 14
    y, cb, cr, rgb = subsampled(rng, height, width)
    chroma = np.stack([cb, cr], axis=-1).reshape(height // 2, width)
    frame = frame_with("YUVHYBRID_NV12", width, height, y.tobytes() + chroma.tobytes())
    np.testing.assert_array_equal(frame.get("rgb"), rgb)


def test_i420_and_yv12_deliver_the_same_picture(rng):
    height, width = 10, 14
    y, cb, cr, rgb = subsampled(rng, height, width)
    i420 = frame_with("YUVPLANAR_I420", width, height, y.tobytes() + cb.tobytes() + cr.tobytes())
    yv12 = frame_with("YUVPLANAR_YV12", width, height, y.tobytes() + cr.tobytes() + cb.tobytes())
    np.testing.assert_array_equal(i420.get("rgb"), rgb)
    np.testing.assert_array_equal(yv12.get(), i420.get())


def test_every_code_makes_a_frame_of_its_registered_size():
    for fmt in qfk.formats():
        frame = qfk.Frame(fmt.code, 6, 4)
        assert frame.frame_type == fmt.code
        assert frame.data_size == fmt.raw_size(6, 4), fmt.name
        assert frame.bits_per_sample == fmt.bits_per_sample
        assert frame.color_space == fmt.color_space
        assert frame.format == fmt and not frame.has_data


def test_ignored_bits_of_an_int_code_are_kept():
    frame = qfk.Frame(0x01AB0105, 4, 2)
    assert frame.frame_type == 0x01AB0105
    assert frame.format.name == "RGB24_XBGR8_BOTTOMUP"


# Regions: the region of a whole-image delivery must equal the delivery of
# the region copied in.
def region_cases(rng):
    mono = rng.integers(0, 256, (12, 16), dtype=np.uint8)
    mono12 = rng.integers(0, 4096, (12, 16), dtype=np.uint16)
    bgr = rng.integers(0, 256, (12, 16, 3), dtype=np.uint8)
    y, cb, cr, _ = subsampled(rng, 12, 16)
    nv12 = y.tobytes() + np.stack([cb, cr], axis=-1).reshape(6, 16).tobytes()
    yuyv = yuyv_bytes(y, cb.repeat(2, axis=0), cr.repeat(2, axis=0))
    i420 = y.tobytes() + cb.tobytes() + cr.tobytes()
    return [
        ("MONO8_TOPDOWN", mono.tobytes(), 3, 5),
        ("MONO8_BOTTOMUP", mono.tobytes(), 3, 5),
        ("MONO12_PACKED", pack12(mono12), 3, 1),
        ("MONO12_PACKED", pack12(mono12), 4, 2),
        ("BAYER8_RGGB", mono.tobytes(), 2, 4),
        ("RGB24_BGR8_BOTTOMUP", bgr.tobytes(), 1, 7),
        ("YUVPACKED_YUYV", yuyv, 3, 2),
        ("YUVHYBRID_NV12", nv12, 3, 3),
        ("YUVHYBRID_NV12", nv12, 2, 4),
        ("YUVPLANAR_I420", i420, 4, 2),
    ]


@pytest.mark.parametrize("case", range(10))
def test_region_equals_the_crop_of_the_whole(rng, case):
    code, source, left, top = region_cases(rng)[case]
    whole = frame_with(code, 16, 12, source)
    width, height = 7, 5
    if code == "YUVPLANAR_I420":
        width, height = 8, 6
    region = qfk.Frame(code, width, height)
    region.copy_region_in(source, 16, 12, left, top)
    gray = "gray" if code.startswith("BAYER") else None
    np.testing.assert_array_equal(region.get(gray),
                                  whole.get(gray)[top:top + height, left:left + width])
    region.copy_region_in(memoryview(source), 16, 12, 0, 0)
    np.testing.assert_array_equal(region.get(gray), whole.get(gray)[:height, :width])


def test_buffer_protocol_sources(rng, tmp_path):
    image = rng.integers(0, 256, (H, W), dtype=np.uint8)
    dump = tmp_path / "frame.raw"
    image.tofile(dump)
    import mmap
    with open(dump, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for source in (image, image.tobytes(), bytearray(image.tobytes()),
                       memoryview(image.tobytes()), mapped, np.fromfile(dump, dtype=np.uint8)):
            frame = qfk.Frame("MONO8_TOPDOWN", W, H)
            frame.copy_in(source)
            np.testing.assert_array_equal(frame.get(), image)


def test_timestamp_and_dims():
    frame = qfk.Frame("YUVPACKED_UYVY", 8, 6)
    assert frame.timestamp == 0.0
    frame.timestamp = 12.5
    assert frame.timestamp == 12.5
    assert frame.dims == qfk.Dims(width=8, height=6, bands=3)
    assert frame.dims.bands == 3 and frame.color_space == "ycbcr"
