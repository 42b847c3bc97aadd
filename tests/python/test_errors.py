"""Every refusal raises with its reason, and leaves nothing behind."""
import numpy as np
import pytest

import qovaframekit as qfk


def filled(code, width=4, height=2):
    frame = qfk.Frame(code, width, height)
    frame.copy_in(bytes(frame.data_size))
    return frame


@pytest.mark.parametrize("type_,reason", [
    (0x08000000, "byte 3 (0x08) names no format family"),
    (0x1101000A, "not one of the listed monochrome codes"),
    (0x06030020, "not one of the listed Bayer codes"),
    (0x01000012, "layout 18 is outside the RGB interleaved layouts 0 to 17"),
    (0x07000002, "layout 2 is outside the YUV hybrid layouts 0 to 1"),
    ("MONO7_TOPDOWN", "'MONO7_TOPDOWN' names no frame type"),
    ("0x08000000", "names no frame type"),
    (1 << 40, "not a 32-bit frame type code"),
])
def test_invalid_types(type_, reason):
    with pytest.raises(ValueError, match=reason.replace("(", r"\(").replace(")", r"\)")):
        qfk.Frame(type_, 4, 4)
    with qfk.FramePool() as pool, pytest.raises(ValueError):
        pool.get_frame(type_, 4, 4)


def test_type_of_wrong_kind():
    with pytest.raises(TypeError):
        qfk.Frame(1.5, 4, 4)
    with pytest.raises(TypeError):
        qfk.Frame(True, 4, 4)


@pytest.mark.parametrize("width,height", [(0, 4), (4, 0), (-1, 4)])
def test_empty_or_negative_extent(width, height):
    with pytest.raises(ValueError, match="at least 1 x 1"):
        qfk.Frame("MONO8_TOPDOWN", width, height)


@pytest.mark.parametrize("code,width,height,size", [
    ("MONO_DOUBLE_LE_TOPDOWN", 1 << 30, 1 << 30, "9223372036854775808 bytes"),
    ("RGB24_RGB16_LE", (1 << 31) - 1, 1 << 30, "13835058048839712768 bytes"),
])
def test_a_valid_type_too_large_for_one_buffer(code, width, height, size):
    # The type is fine: the reason is the size, and one row less is a frame.
    reason = f"{width} x {height} {code} frame would hold {size}"
    with pytest.raises(ValueError, match=reason):
        qfk.Frame(code, width, height)
    with qfk.FramePool() as pool, pytest.raises(ValueError, match=reason):
        pool.get_frame(code, width, height)
    smaller = qfk.Frame(code, width, height // 2)
    assert smaller.data_size == qfk.find_format(code).raw_size(width, height // 2)
    assert not smaller.has_data


@pytest.mark.parametrize("size", [0, 7, 9, 100])
def test_wrong_buffer_size(size):
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2)
    with pytest.raises(ValueError, match=f"holds {size} bytes; the frame's data_size is 8"):
        frame.copy_in(bytes(size))
    assert not frame.has_data


def test_non_contiguous_and_non_buffer_sources():
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2)
    with pytest.raises((BufferError, ValueError), match="contiguous"):
        frame.copy_in(np.zeros((4, 4), dtype=np.uint8)[:, ::2])
    with pytest.raises((BufferError, ValueError), match="contiguous"):
        frame.copy_in(np.asfortranarray(np.zeros((2, 4), dtype=np.uint8)))
    with pytest.raises(TypeError):
        frame.copy_in("eight ch")


@pytest.mark.parametrize("code,args,reason", [
    ("MONO8_TOPDOWN", (8, 8, 5, 0), "lies outside the 8 x 8 source"),
    ("MONO8_TOPDOWN", (8, 8, 0, 7), "lies outside"),
    ("MONO8_TOPDOWN", (8, 8, -1, 0), "lies outside"),
    ("MONO8_TOPDOWN", (3, 8, 0, 0), "lies outside the 3 x 8 source"),
])
def test_region_outside_the_source(code, args, reason):
    frame = qfk.Frame(code, 4, 2)
    source = bytes(qfk.find_format(code).raw_size(args[0], args[1]))
    with pytest.raises(ValueError, match=reason):
        frame.copy_region_in(source, *args)
    assert not frame.has_data


@pytest.mark.parametrize("code,width,height", [
    ("MONO12_PACKED", 9, 8), ("YUVHYBRID_NV12", 8, 7), ("YUVHYBRID_YYC", 7, 5),
    ("YUVPLANAR_I420", 9, 8), ("YUVPLANAR_YVU9", 10, 7)])
def test_odd_sources_are_read_as_raw_size_says(code, width, height):
    # A source of any size, laid out as a frame of that size: the region at
    # the origin that covers it all is the same picture as a whole copy.
    raw = np.random.default_rng(5).integers(
        0, 256, qfk.find_format(code).raw_size(width, height), dtype=np.uint8)
    whole = qfk.Frame(code, width, height)
    whole.copy_in(raw)
    region = qfk.Frame(code, width, height)
    region.copy_region_in(raw, width, height, 0, 0)
    np.testing.assert_array_equal(region.get(), whole.get())
    # A region of a chroma-subsampled source that its padded cell would
    # overhang is still inside the source.
    corner = qfk.Frame(code, 3, 1)
    corner.copy_region_in(raw, width, height, width - 3, height - 1)
    assert corner.has_data


def test_region_source_of_the_wrong_size():
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2)
    with pytest.raises(ValueError, match="holds 63 bytes; a 8 x 8 MONO8_TOPDOWN source has 64"):
        frame.copy_region_in(bytes(63), 8, 8, 0, 0)


@pytest.mark.parametrize("color_space,error", [
    ("hsv", ValueError), ("RGB ", ValueError), ([], ValueError), (["bayer", "rgb"], ValueError),
    (3, TypeError), ([1], TypeError)])
def test_invalid_color_space(color_space, error):
    with pytest.raises(error):
        filled("MONO8_TOPDOWN").get(color_space)


@pytest.mark.parametrize("dtype", [np.float16, np.int64, np.complex64, ">u2", bool, "S4"])
def test_invalid_dtype(dtype):
    with pytest.raises(ValueError, match="is not a sample type"):
        filled("MONO8_TOPDOWN").get(dtype=dtype)


@pytest.mark.parametrize("alignment", [None, 3, 5, "RGBG", 0.0])
def test_invalid_bayer_alignment(alignment):
    with pytest.raises(ValueError, match="bayer_alignment"):
        filled("MONO8_TOPDOWN").get("bayer", bayer_alignment=alignment)


@pytest.mark.parametrize("code,color_space,reason", [
    ("RGB24_RGB16_LE", "ycbcr", "an RGB frame with uint16 samples cannot be delivered as ycbcr"),
    ("RGB24_RGB16_LE", "gray", "RGB converts to YCbCr or gray only from uint8"),
    ("MONO_INT16_LE_TOPDOWN", "rgb", "gray expands to RGB or YCbCr only from uint8 or uint16"),
    ("MONO_SINGLE_LE_TOPDOWN", "bayer", "only uint8 or uint16 mosaics are demosaiced"),
    ("RGB24_RGB8", "bayer", "only gray frames holding a mosaic are demosaiced"),
    ("BAYER12_RGGB", "ycbcr", "an RGB frame with uint16 samples"),
])
def test_refused_conversions(code, color_space, reason):
    frame = filled(code)
    with pytest.raises(ValueError, match=reason):
        frame.get(color_space, bayer_alignment="GRBG")


def test_frame_without_pixels():
    frame = qfk.Frame("MONO8_TOPDOWN", 4, 2)
    for call in (frame.get, frame.preview):
        with pytest.raises(ValueError, match="holds no pixels"):
            call()


def test_limiter_of_the_wrong_kind():
    with pytest.raises(TypeError):
        qfk.Frame("MONO8_TOPDOWN", 4, 2, limiter=1000)
    with pytest.raises(TypeError):
        qfk.FramePool(limiter="no")
