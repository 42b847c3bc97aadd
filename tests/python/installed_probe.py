"""Imports the installed module and delivers one frame with it."""
import os
import sys

import qovaframekit as qfk

assert os.path.dirname(os.path.abspath(qfk.__file__)) == os.path.abspath(sys.argv[1]), qfk.__file__
assert os.path.basename(sys.argv[1]) in ("dist-packages", "site-packages"), sys.argv[1]
frame = qfk.Frame("MONO8_TOPDOWN", 2, 2)
frame.copy_in(b"\x01\x02\x03\x04")
assert frame.get().tolist() == [[1, 2], [3, 4]]
print("installed module at", qfk.__file__)
