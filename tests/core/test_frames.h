// Fixtures for the base frame: a minimal frame class over QOVAFrame and a
// pool that records what frames call on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/qova_frame.h"
#include "qovaframekit/frame.h"

// The smallest concrete frame: QOVAFrame with the format-specific
// operations doing nothing. It counts its destruction and exposes the
// protected buffer operations that re-laying variants use.
class ProbeFrame : public QOVAFrame {
public:
    explicit ProbeFrame(std::uint64_t dataSize, std::atomic<int>* destroyed = nullptr,
                        std::int32_t colorSpace = qovaframekit::colorspaces::CS_GRAYSCALE)
        : QOVAFrame(dataSize, colorSpace), destroyed_(destroyed) {}
    ~ProbeFrame() override {
        if (destroyed_ != nullptr) destroyed_->fetch_add(1);
    }

    void copyRegionIn(const void*, int, int, int, int) override {}
    void fillWorkingBuffer(std::vector<void*>&) override {}
    int getDataType() override { return qovaframekit::DT_UINT8; }
    int getDIBSize() override { return 0; }
    void writeDIB(qovaframekit::BitmapInfoHeader*, unsigned char*) override {}
    int getBitsPerSample() override { return 8; }
    qovaframekit::FrameDims* getDims() override { return &dims_; }

    using QOVAFrame::freeData;
    using QOVAFrame::setDataSize;

private:
    std::atomic<int>* destroyed_;
    qovaframekit::FrameDims dims_{1, 1, 1};
};

// Records returnFrame and removeFrame. At removeFrame it notes what the
// frame still holds, to show the order of the destructor's steps.
class RecordingPool : public FramePool {
public:
    IFrame* getFrame(qovaframekit::frametypes::FRAMETYPE, int, int) override { return nullptr; }
    void returnFrame(IFrame* frame) override {
        returned.fetch_add(1);
        lastReturned = frame;
    }
    void removeFrame(IFrame* frame) override {
        ++removed;
        lastRemoved = frame;
        hadDataAtRemoval = frame->hasData();
        metaDataAtRemoval = frame->getMetaDataCount();
        qovaframekit::IMemoryLimiter* limiter = frame->getMemoryLimiter();
        usedAtRemoval = limiter != nullptr ? limiter->getMemoryUsed() : 0;
    }
    std::uint64_t getFreeFrameCount() override { return 0; }
    void flush() override {}
    void startReserver(std::uint64_t, std::uint64_t) override {}
    void stopReserver() override {}
    void destroy() override {}

    std::atomic<int> returned{0};
    std::atomic<IFrame*> lastReturned{nullptr};
    int removed = 0;
    IFrame* lastRemoved = nullptr;
    bool hadDataAtRemoval = false;
    std::uint64_t metaDataAtRemoval = 0;
    std::uint64_t usedAtRemoval = 0;
};
