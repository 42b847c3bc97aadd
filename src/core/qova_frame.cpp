#include "core/qova_frame.h"

#include <cstring>
#include <exception>
#include <limits>
#include <new>

using qovaframekit::IMemoryLimiter;

QOVAFrame::QOVAFrame(std::uint64_t dataSize, std::int32_t colorSpace)
    : dataSize_(dataSize), colorSpace_(colorSpace) {}

QOVAFrame::~QOVAFrame() {
    // The pool forgets the frame before anything of it is freed.
    if (FramePool* pool = ownerPool_.load(std::memory_order_acquire)) pool->removeFrame(this);
    freeData();
    for (auto& entry : metaData_) entry.second.reset();
}

void QOVAFrame::addRef() {
    brelutil::BRAutoCriticalSection guard(&lock_);
    ++refCount_;
}

void QOVAFrame::release() {
    std::int32_t remaining;
    {
        brelutil::BRAutoCriticalSection guard(&lock_);
        remaining = --refCount_;
    }
    // The value produced under the lock decides, so of several threads
    // releasing at once exactly one sees the count reach zero.
    if (remaining <= 0) recycle();
}

void QOVAFrame::resetReferenceCount() {
    brelutil::BRAutoCriticalSection guard(&lock_);
    refCount_ = 0;
}

void QOVAFrame::recycle() {
    if (FramePool* pool = ownerPool_.load(std::memory_order_acquire)) {
        prepareForReuse();
        pool->returnFrame(this);
    } else {
        delete this;
    }
}

double QOVAFrame::getTimestamp() {
    return timestamp_;
}
void QOVAFrame::setTimestamp(double timestamp) {
    timestamp_ = timestamp;
}
std::uint64_t QOVAFrame::getDataSize() {
    return dataSize_;
}

namespace {

// Pixel buffers start on a cache line. The column-walking kernels read a
// piece of every row per strip; from an unaligned start each piece
// straddles two lines and the line it shares with the next strip is
// fetched again (a YUYV delivery at 1920 x 1080 took 5-10 % longer from
// the 16-byte start that operator new gives).
constexpr std::align_val_t kPixelAlignment{64};

unsigned char* allocatePixels(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    return static_cast<unsigned char*>(
        ::operator new[](static_cast<std::size_t>(size), kPixelAlignment));
}

// Whether every row pointer (and column pointer) a copy would follow is
// there: arrays the item constructors copy are read through all of them.
bool present(const double* const* values, std::uint64_t rows, std::uint64_t columns) {
    if (rows == 0) return true;
    if (values == nullptr) return false;
    if (columns == 0) return true;
    for (std::uint64_t r = 0; r < rows; ++r)
        if (values[r] == nullptr) return false;
    return true;
}

bool present(const double* const* const* values, std::uint64_t rows, std::uint64_t columns,
             std::uint64_t depth) {
    if (rows == 0) return true;
    if (values == nullptr) return false;
    for (std::uint64_t r = 0; r < rows; ++r)
        if (!present(values[r], columns, depth)) return false;
    return true;
}

}  // namespace

unsigned char* QOVAFrame::getData() {
    if (data_ != nullptr) return data_;
    const std::uint64_t size = getDataSize();
    if (memoryLimiter_ == nullptr) {
        data_ = allocatePixels(size);  // std::bad_alloc reaches the caller
        allocatedBytes_ = size;
        return data_;
    }
    // Equality is allowed: a buffer that brings the used amount exactly to
    // the limit is allocated. The sum is formed so that it cannot wrap.
    const std::uint64_t used = memoryLimiter_->getMemoryUsed();
    const std::uint64_t limit = memoryLimiter_->getMemoryLimit();
    if (used > limit || size > limit - used) return nullptr;
    try {
        data_ = allocatePixels(size);
    } catch (const std::exception&) {
        return nullptr;  // under a limiter an allocation failure is a refusal
    }
    allocatedBytes_ = size;
    memoryLimiter_->incMemoryUsed(size);
    return data_;
}

void QOVAFrame::copyRegionIn(const void* source, int sourceWidth, int sourceHeight, int left,
                             int top) {
    // One check for every frame class: a region that reaches outside the
    // source (or a source smaller than the frame) is not copied at all, so
    // no class ever reads past what the caller has.
    if (source == nullptr || left < 0 || top < 0) return;
    const qovaframekit::FrameDims* dims = getDims();
    if (std::int64_t{left} + dims->width > sourceWidth ||
        std::int64_t{top} + dims->height > sourceHeight)
        return;
    copyRegion(source, sourceWidth, sourceHeight, left, top);
}

void QOVAFrame::copyDataIn(const void* source) {
    if (source == nullptr) return;
    useWholeImageLayout();
    unsigned char* destination = getData();
    if (destination != nullptr && getDataSize() != 0)
        std::memcpy(destination, source, getDataSize());
}

bool QOVAFrame::hasData() {
    return data_ != nullptr;
}

void QOVAFrame::fillWorkingBufferFrom(std::vector<void*>&, const void*, int) {}

int QOVAFrame::getColorSpace() {
    return colorSpace_;
}
void QOVAFrame::setColorSpace(int colorSpace) {
    colorSpace_ = colorSpace;
}
int QOVAFrame::getFrameType() {
    return frameType_;
}
void QOVAFrame::setFrameType(int frameType) {
    frameType_ = frameType;
}

std::uint64_t QOVAFrame::getMetaDataCount() {
    return metaData_.size();
}

void QOVAFrame::getMetaDataNames(const char** names) {
    if (names == nullptr) return;
    for (const auto& entry : metaData_) *names++ = entry.first.c_str();
}

MetaDataItem* QOVAFrame::getMetaDataItem(const char* name) {
    if (name == nullptr) return nullptr;
    auto found = metaData_.find(name);
    return found == metaData_.end() ? nullptr : found->second.get();
}

void QOVAFrame::storeMetaData(const char* name, std::unique_ptr<MetaDataItem> item) {
    // The callers have refused a null name already.
    auto [entry, inserted] = metaData_.try_emplace(name);
    // A replaced item is deleted; the entry (and its name) stays.
    entry->second = std::move(item);
}

void QOVAFrame::addIntegerMetaData(const char* name, std::int64_t value) {
    if (name == nullptr) return;
    storeMetaData(name, std::make_unique<IntegerMetaDataItem>(value));
}

void QOVAFrame::addBooleanArrayMetaData(const char* name, const bool* values,
                                        std::uint64_t length) {
    if (name == nullptr || (values == nullptr && length != 0)) return;
    storeMetaData(name, std::make_unique<BooleanArrayMetaDataItem>(values, length));
}

void QOVAFrame::addDouble3DArrayMetaData(const char* name, const double* const* const* values,
                                         std::uint64_t rows, std::uint64_t columns,
                                         std::uint64_t depth) {
    if (name == nullptr || !present(values, rows, columns, depth)) return;
    storeMetaData(name, std::make_unique<Double3DArrayMetaDataItem>(values, rows, columns, depth));
}

void QOVAFrame::addDouble2DArrayMetaData(const char* name, const double* const* values,
                                         std::uint64_t rows, std::uint64_t columns) {
    if (name == nullptr || !present(values, rows, columns)) return;
    storeMetaData(name, std::make_unique<Double2DArrayMetaDataItem>(values, rows, columns));
}

void QOVAFrame::addDoubleArrayMetaData(const char* name, const double* values,
                                       std::uint64_t length) {
    if (name == nullptr || (values == nullptr && length != 0)) return;
    storeMetaData(name, std::make_unique<DoubleArrayMetaDataItem>(values, length));
}

void QOVAFrame::addCStrMetaData(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    storeMetaData(name, std::make_unique<CStrMetaDataItem>(value));
}

void QOVAFrame::addDoubleMetaData(const char* name, double value) {
    if (name == nullptr) return;
    storeMetaData(name, std::make_unique<DoubleMetaDataItem>(value));
}

void QOVAFrame::addTimeVectorMetaData(const char* name, double value) {
    if (name == nullptr) return;
    storeMetaData(name, std::make_unique<TimeVectorMetaDataItem>(value));
}

void QOVAFrame::setOwnerPool(FramePool* pool) {
    ownerPool_.store(pool, std::memory_order_release);
}
FramePool* QOVAFrame::getOwnerPool() {
    return ownerPool_.load(std::memory_order_acquire);
}
void QOVAFrame::setMemoryLimiter(IMemoryLimiter* limiter) {
    memoryLimiter_ = limiter;
}
IMemoryLimiter* QOVAFrame::getMemoryLimiter() {
    return memoryLimiter_;
}

void QOVAFrame::freeData() {
    if (data_ == nullptr) return;
    ::operator delete[](data_, kPixelAlignment);
    data_ = nullptr;
    // Credit what was charged: the size of the buffer being freed, which
    // is also right from the destructor, where getDataSize() no longer
    // reaches the frame class's own size.
    if (memoryLimiter_ != nullptr) memoryLimiter_->decMemoryUsed(allocatedBytes_);
    allocatedBytes_ = 0;
}

void QOVAFrame::setDataSize(std::uint64_t dataSize) {
    dataSize_ = dataSize;
}
