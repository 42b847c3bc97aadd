// Runs one request of a frame in each of several sample types and hands
// every outcome to a visitor: the picture (its record, the sample type it
// came in, its bytes) or a refusal or an exception. Each picture goes back
// to its allocator after the visit, and the test fails if a call leaves any
// buffer behind.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <span>

#include "qovaframekit/frame.h"
#include "support/vector_allocator.h"

namespace qfk_test {

struct Delivery {
    enum class Outcome { Picture, Refused, Threw };
    Outcome outcome = Outcome::Refused;
    qovaframekit::FrameDims dims{};  ///< of a picture
    int deliveredType = 0;           ///< the frame's own type where none was asked
    const void* data = nullptr;      ///< a picture's samples, valid during the visit
};

/// `types`: DATATYPE codes, -1 for the frame's own (a null type pointer).
template <class Visit>
void deliverInTypes(IFrame& frame, int colorSpaces, int bayerAlignment, std::span<const int> types,
                    Visit&& visit) {
    for (const int type : types) {
        VectorAllocator allocator;
        qovaframekit::FrameDims dims{};
        qovaframekit::FrameDims* dimsPointer = &dims;
        void* result = nullptr;
        Delivery delivery;
        delivery.deliveredType = type < 0 ? frame.getDataType() : type;
        try {
            frame.getReturnedData(&result, &dimsPointer, colorSpaces, type < 0 ? nullptr : &type,
                                  bayerAlignment, &allocator);
        } catch (const std::exception&) {
            delivery.outcome = Delivery::Outcome::Threw;
        }
        if (delivery.outcome != Delivery::Outcome::Threw && result != nullptr) {
            delivery.outcome = Delivery::Outcome::Picture;
            delivery.dims = dims;
            delivery.data = result;
        }
        visit(static_cast<const Delivery&>(delivery));
        if (delivery.outcome == Delivery::Outcome::Picture) allocator.release(result);
        EXPECT_EQ(allocator.liveBuffers(), 0u) << "type " << type;
    }
}

}  // namespace qfk_test
