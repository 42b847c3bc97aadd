"""The README's Python example runs as printed (Matplotlib stood in for)."""
import os
import re
import sys
import types

import numpy as np

import qovaframekit as qfk

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def test_readme_example_runs(tmp_path, monkeypatch):
    with open(README) as f:
        text = f.read()
    section = text.split("## From Python", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.strip().splitlines()) <= 12

    mosaic = np.random.default_rng(3).integers(0, 4096, (1080, 1920), dtype=np.uint16)
    from conftest import pack12
    (tmp_path / "capture.raw").write_bytes(pack12(mosaic))
    monkeypatch.chdir(tmp_path)
    shown = {}
    pyplot = types.ModuleType("matplotlib.pyplot")
    pyplot.imshow = lambda image: shown.setdefault("image", image)
    pyplot.title = lambda title: shown.setdefault("title", title)
    pyplot.show = lambda: shown.setdefault("shown", True)
    matplotlib = types.ModuleType("matplotlib")
    matplotlib.pyplot = pyplot
    monkeypatch.setitem(sys.modules, "matplotlib", matplotlib)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", pyplot)

    exec(compile(example, "README.md", "exec"), {})
    image = shown["image"]
    assert image.shape == (1080, 1920, 3) and image.dtype == np.float64
    assert image.flags.f_contiguous
    reference = qfk.Frame("BAYER12_PACKED_GRBG", 1920, 1080)
    reference.copy_in(pack12(mosaic))
    np.testing.assert_array_equal(image, reference.get(dtype=np.float64))
    assert shown["title"] == "exposure 0.01 s" and shown["shown"]
