// Test instruments for the pool: a minimal 8-bit grayscale frame that
// counts its live instances, and a pool that makes such frames, so that a
// test can tell exactly how many frames exist (also frames without a pixel
// buffer, which no limiter sees).
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

#include "core/qova_frame.h"
#include "pool/frame_pool.h"

class CountingFrame final : public QOVAFrame {
public:
    static inline std::atomic<long> live{0};
    static inline std::atomic<long> made{0};

    CountingFrame(int width, int height)
        : QOVAFrame(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height),
                    qovaframekit::colorspaces::CS_GRAYSCALE),
          dims_{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1} {
        live.fetch_add(1);
        made.fetch_add(1);
    }
    ~CountingFrame() override { live.fetch_sub(1); }

    void copyRegionIn(const void*, int, int, int, int) override {}
    void fillWorkingBuffer(std::vector<void*>&) override {}
    int getDataType() override { return qovaframekit::DT_UINT8; }
    int getDIBSize() override { return 0; }
    void writeDIB(qovaframekit::BitmapInfoHeader*, unsigned char*) override {}
    int getBitsPerSample() override { return 8; }
    qovaframekit::FrameDims* getDims() override { return &dims_; }

    // Runs once, the next time the pool reads the frame's kind. recycleFrame
    // reads it just before it takes the list lock, so a hook can stand for
    // another thread acting on the pool at that moment.
    std::function<void()> beforeKindRead;
    int getFrameType() override {
        if (auto hook = std::exchange(beforeKindRead, nullptr)) hook();
        return QOVAFrame::getFrameType();
    }

private:
    qovaframekit::FrameDims dims_;
};

// Makes CountingFrames for MONO8_TOPDOWN and nothing (as for an invalid
// code) for any other type.
class CountingPool : public QOVAFramePool {
public:
    using QOVAFramePool::QOVAFramePool;

    // Runs on every frame made, on the thread that makes it (the reserver's
    // for reserved frames). Set it before the frames it is for are made.
    std::function<void(CountingFrame&)> onMade;

protected:
    IFrame* createFrame(qovaframekit::frametypes::FRAMETYPE type, int width, int height) override {
        if (type != qovaframekit::frametypes::MONO8_TOPDOWN) return nullptr;
        auto* frame = new CountingFrame(width, height);
        frame->setFrameType(type);
        if (onMade) onMade(*frame);
        return frame;
    }
};
