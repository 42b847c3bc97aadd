#!/usr/bin/env python3
"""Reads a picture the qovaframe tool wrote with an independent reader and
dumps what it found, for the C++ tests to compare:

    image_probe.py bmp FILE OUT   Pillow: "MODE WIDTH HEIGHT\\n", then the
                                  pixels row by row, top row first (RGB
                                  pictures as R, G, B bytes; L as one byte)
    image_probe.py npy FILE OUT   NumPy: "DTYPE FORTRAN SHAPE...\\n", then
                                  the samples in (row, column, band) order,
                                  little-endian
"""
import sys


def main():
    kind, path, out = sys.argv[1:4]
    with open(out, "wb") as dump:
        if kind == "bmp":
            from PIL import Image

            with Image.open(path) as image:
                if image.format != "BMP":
                    raise SystemExit(f"{path} is {image.format}, not BMP")
                picture = image.convert("L") if image.mode in ("L", "P") else image.convert("RGB")
                mode = "L" if image.mode in ("L", "P") else "RGB"
                dump.write(f"{mode} {picture.width} {picture.height}\n".encode())
                dump.write(picture.tobytes())
        elif kind == "npy":
            import numpy

            array = numpy.load(path)
            shape = " ".join(str(n) for n in array.shape)
            dump.write(f"{array.dtype.str} {int(bool(numpy.isfortran(array)))} {shape}\n".encode())
            dump.write(numpy.ascontiguousarray(array).astype(array.dtype.newbyteorder("<")).tobytes())
        else:
            raise SystemExit(f"unknown kind {kind}")


main()
