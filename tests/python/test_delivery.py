"""The picture is written by the library into the array's own memory:
no copy, every intermediate buffer back, the array freeing the rest."""
import numpy as np
import pytest

import qovaframekit as qfk


def counts():
    return qfk._delivery_counts()


def delta(before, after):
    return {k: after[k] - before[k] for k in ("allocated", "deallocated", "arrays_freed")}


def mono8(width=5, height=3):
    frame = qfk.Frame("MONO8_TOPDOWN", width, height)
    frame.copy_in(np.arange(width * height, dtype=np.uint8))
    return frame


def test_array_memory_is_the_buffer_the_allocator_returned():
    frame = mono8()
    picture = frame.get(dtype=np.float64)
    assert picture.ctypes.data == counts()["last_result"]
    assert not picture.flags.owndata
    assert type(picture.base).__name__ == "PyCapsule"
    assert picture.flags.writeable
    picture[0, 0] = 7.0  # the caller owns it
    assert picture[0, 0] == 7.0


@pytest.mark.parametrize("request_,dtype,allocated,deallocated", [
    (None, None, 1, 0),            # native: the working buffer is the result
    ("gray", np.uint8, 1, 0),      # native type asked for explicitly
    (None, np.float64, 2, 1),      # type step: new buffer, working one back
    ("rgb", None, 2, 1),           # color step: new buffer, working one back
    ("rgb", np.float32, 3, 2),     # both steps
    ("bayer", np.uint16, 3, 2),    # demosaic, then type
])
def test_intermediate_buffers_go_back(request_, dtype, allocated, deallocated):
    frame = mono8(6, 4)
    before = counts()
    picture = frame.get(request_, dtype, bayer_alignment="RGGB" if request_ == "bayer" else None)
    assert delta(before, counts()) == {"allocated": allocated, "deallocated": deallocated,
                                       "arrays_freed": 0}
    del picture
    assert delta(before, counts()) == {"allocated": allocated, "deallocated": deallocated,
                                       "arrays_freed": 1}


def test_a_refused_request_gives_its_buffer_back():
    frame = qfk.Frame("RGB24_RGB16_LE", 4, 2)
    frame.copy_in(bytes(frame.data_size))
    before = counts()
    with pytest.raises(ValueError):
        frame.get("ycbcr")
    assert delta(before, counts()) == {"allocated": 1, "deallocated": 1, "arrays_freed": 0}


def test_the_gil_is_released_while_the_library_allocates():
    mono8().get()
    assert counts()["gil_held_in_allocate"] is False


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.uint16, np.int16, np.uint32, np.int32,
                                   np.float32, np.float64])
def test_fortran_layout_for_every_sample_type(dtype):
    width, height = 5, 3
    frame = qfk.Frame("RGB24_RGB8", width, height)
    frame.copy_in(np.arange(width * height * 3, dtype=np.uint8))
    picture = frame.get(dtype=dtype)
    item = np.dtype(dtype).itemsize
    assert picture.dtype == dtype and picture.shape == (height, width, 3)
    assert picture.strides == (item, item * height, item * height * width)
    assert picture.flags.f_contiguous and not picture.flags.c_contiguous
    gray = frame.get("gray", dtype=dtype)
    assert gray.shape == (height, width) and gray.strides == (item, item * height)


def test_column_major_bytes_are_the_library_layout():
    # Sample (y, x, b) at y + height * (x + width * b) of the raw memory.
    width, height = 4, 3
    image = np.arange(width * height * 3, dtype=np.uint8).reshape(height, width, 3)
    frame = qfk.Frame("RGB24_RGB8", width, height)
    frame.copy_in(image)
    picture = frame.get()
    flat = np.ctypeslib.as_array((np.ctypeslib.ctypes.c_uint8 * picture.size).from_address(
        picture.ctypes.data))  # the raw memory, in address order
    for y, x, b in [(0, 0, 0), (2, 1, 0), (1, 3, 2), (2, 3, 1)]:
        assert flat[y + height * (x + width * b)] == image[y, x, b]
