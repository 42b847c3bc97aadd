"""Metadata through the mapping: each kind of value comes back as it went in."""
import collections.abc

import numpy as np
import pytest

import qovaframekit as qfk


@pytest.fixture
def metadata():
    return qfk.Frame("MONO8_TOPDOWN", 2, 2).metadata


@pytest.mark.parametrize("value", [
    0, -(2 ** 63), 2 ** 63 - 1, 0.01, float("inf"), "", "camera left", "h\u00e9 \u2603",
    qfk.TimeValue(1718000000.25),
    np.array([True, False, True]), np.array([], dtype=bool),
    np.array([1.5, -2.0, 3.25]), np.zeros(0),
    np.arange(6, dtype=np.float64).reshape(2, 3), np.zeros((0, 3)),
    np.arange(24, dtype=np.float64).reshape(2, 3, 4), np.zeros((2, 0, 4)),
])
def test_round_trip(metadata, value):
    metadata["item"] = value
    back = metadata["item"]
    assert type(back) is type(value)
    if isinstance(value, np.ndarray):
        assert back.dtype == value.dtype and back.shape == value.shape
        np.testing.assert_array_equal(back, value)
    else:
        assert back == value


@pytest.mark.parametrize("value,kind", [
    (np.int64(-(2 ** 63)), int), (np.uint8(200), int), (np.int32(-7), int),
    (np.uint64(2 ** 63 - 1), int), (np.float32(0.5), float), (np.float16(-0.25), float),
    (np.array([1.5, 2.5]).mean(), float), (np.arange(4).sum(), int),
])
def test_numpy_scalars_are_stored_as_their_python_kind(metadata, value, kind):
    metadata["item"] = value
    back = metadata["item"]
    assert type(back) is kind and back == value


def test_exposure_example(metadata):
    metadata["exposure"] = 0.01
    assert metadata["exposure"] == 0.01 and isinstance(metadata["exposure"], float)


def test_time_values_stay_apart_from_plain_floats(metadata):
    metadata["t"] = qfk.TimeValue(2.5)
    metadata["d"] = 2.5
    assert type(metadata["t"]) is qfk.TimeValue and type(metadata["d"]) is float
    assert metadata["t"] == metadata["d"]


def test_other_real_arrays_are_stored_as_doubles(metadata):
    metadata["gains"] = np.array([[1, 2], [3, 4]], dtype=np.int32)
    back = metadata["gains"]
    assert back.dtype == np.float64
    np.testing.assert_array_equal(back, [[1.0, 2.0], [3.0, 4.0]])
    metadata["strided"] = np.arange(10.0)[::3]
    np.testing.assert_array_equal(metadata["strided"], [0.0, 3.0, 6.0, 9.0])


def test_reading_gives_a_copy(metadata):
    values = np.array([1.0, 2.0])
    metadata["v"] = values
    values[0] = 99.0
    back = metadata["v"]
    back[1] = -1.0
    np.testing.assert_array_equal(metadata["v"], [1.0, 2.0])


def test_library_order_length_and_iteration(metadata):
    for name in ("b", "a", "ab", "B"):
        metadata[name] = 1
    assert len(metadata) == 4
    assert list(metadata) == ["B", "a", "ab", "b"]
    assert metadata.keys() == ["B", "a", "ab", "b"]
    assert [k for k, _ in metadata.items()] == ["B", "a", "ab", "b"]
    assert isinstance(metadata, collections.abc.Mapping)


def test_replacing_changes_kind_not_count(metadata):
    metadata["gain"] = 1.5
    metadata["gain"] = 3
    assert len(metadata) == 1 and metadata["gain"] == 3 and type(metadata["gain"]) is int


def test_lookups_are_exact(metadata):
    metadata["Gain"] = 2
    assert "Gain" in metadata and "gain" not in metadata and 5 not in metadata
    with pytest.raises(KeyError):
        metadata["gain"]
    assert metadata.get("gain") is None and metadata.get("gain", 7) == 7
    assert metadata.get("Gain") == 2


@pytest.mark.parametrize("value,error", [
    (True, TypeError), (np.bool_(False), TypeError), ([1.0, 2.0], TypeError), (b"raw", TypeError),
    (None, TypeError), (2 ** 63, OverflowError), (np.uint64(2 ** 63), OverflowError),
    (np.complex64(1), TypeError), ("a\0b", ValueError),
    (np.zeros((2, 2), dtype=bool), ValueError), (np.zeros((1, 1, 1, 1)), ValueError),
    (np.array(["x"]), TypeError), (np.zeros(2, dtype=complex), TypeError),
])
def test_refused_values(metadata, value, error):
    with pytest.raises(error):
        metadata["x"] = value
    assert "x" not in metadata


def test_refused_names(metadata):
    with pytest.raises(TypeError):
        metadata[1] = 1
    with pytest.raises(ValueError):
        metadata["a\0b"] = 1
    with pytest.raises((TypeError, AttributeError)):
        del metadata["a"]


def test_the_view_keeps_its_frame():
    metadata = qfk.Frame("MONO8_TOPDOWN", 2, 2).metadata
    import gc
    gc.collect()
    metadata["still"] = "here"
    assert metadata["still"] == "here"


def test_metadata_travels_with_the_frame(metadata):
    frame = qfk.Frame("MONO8_TOPDOWN", 2, 2)
    frame.metadata["camera"] = "left"
    assert frame.metadata["camera"] == "left"
    assert "camera" not in metadata  # another frame's store
