// The demo's encoders: a scene into the raw bytes of a layout, written
// from the format descriptions (bit positions, byte offsets, subsampling),
// not from the library's frame classes.
#pragma once

#include <qovaframekit/formats.h>

#include <vector>

#include "scene.h"

namespace qovaframe {

struct Encoded {
    /// The raw frame, as a camera would send it: rawFrameSize() bytes.
    std::vector<unsigned char> raw;
    /// Bands of the picture: 1 for monochrome layouts, 3 otherwise.
    int bands = 3;
    /// True when `held` is the picture the layout holds: every sample the
    /// way a double delivery returns it (value / 2^bits). Layouts whose
    /// delivery computes new values (chroma subsampling, Bayer) have none.
    bool exact = false;
    /// Band after band, row-major: sample (x, y) of band b at
    /// (b * height + y) * width + x.
    std::vector<double> held;
};

Encoded encode(const qovaframekit::FormatDescription& format, const Scene& scene);

}  // namespace qovaframe
