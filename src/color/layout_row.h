// The row of a layout table that a frame's layout index names, for every
// frame family whose layouts are rows of one table.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace qovaframekit {

/// Row `layout` of Shape::table; std::invalid_argument with
/// Shape::kNoSuchLayout for an index without a row.
template <class Shape>
const typename Shape::Row& layoutRow(int layout) {
    if (layout < 0 || layout >= static_cast<int>(Shape::table.size()))
        throw std::invalid_argument(Shape::kNoSuchLayout);
    return Shape::table[static_cast<std::size_t>(layout)];
}

}  // namespace qovaframekit
