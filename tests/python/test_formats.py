"""The format registry as Python records."""
import numpy as np
import pytest

import qovaframekit as qfk


def test_the_registry_lists_every_code_once():
    formats = qfk.formats()
    assert len(formats) == 158
    assert len({f.code for f in formats}) == 158 and len({f.name for f in formats}) == 158
    families = [f.family for f in formats]
    assert families[0] == "monochrome" and families[-1] == "YUV hybrid"


def test_a_record_describes_its_layout():
    f = qfk.find_format("BAYER12_PACKED_GRBG")
    assert (f.name, f.code, f.family) == ("BAYER12_PACKED_GRBG", 0x06030018, "Bayer")
    assert f.bits_per_sample == 12 and f.sample_type == np.uint16
    assert f.color_space == "rgb" and f.bayer_alignment == 0 and f.packed_samples
    assert f.row_order == "top-down" and f.byte_order is None
    assert f.raw_size(5, 2) == 2 * 6 * 3 // 2
    be = qfk.find_format("MONO16_BE_BOTTOMUP")
    assert be.byte_order == "big" and be.row_order == "bottom-up" and be.bayer_alignment is None
    assert qfk.find_format("MONO8_INVERTED").inverted_samples
    assert qfk.find_format("YUVPLANAR_I420").sample_type == np.uint8


@pytest.mark.parametrize("key,name", [
    ("MONO12_PACKED", "MONO12_PACKED"), ("mono12_packed", "MONO12_PACKED"),
    ("0x11010019", "MONO12_PACKED"), (0x11010019, "MONO12_PACKED"),
    (0x01AB0005, "RGB24_XBGR8"), (0x02000100, "RGB24PLANAR_8")])
def test_find_by_name_or_code(key, name):
    assert qfk.find_format(key).name == name


@pytest.mark.parametrize("key", ["MONO7", "", "0x08000000", 0x1101000A, 0x01000012, -5, 1 << 40])
def test_unknown_formats_are_none(key):
    assert qfk.find_format(key) is None


def test_records_compare_by_code():
    assert qfk.find_format("rgb24_rgb8") == qfk.formats()[qfk.formats().index(
        qfk.find_format(0x01000000))]
    assert len({qfk.find_format("MONO8_TOPDOWN"), qfk.find_format(0x11010000)}) == 1
    assert "MONO8_TOPDOWN" in repr(qfk.find_format(0x11010000))
