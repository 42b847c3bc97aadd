// The metadata value classes. Array items are arrays of arrays, each inner
// array a separate allocation; every item owns its storage and copies are
// independent.
#include "qovaframekit/metadata.h"

#include <cstring>
#include <memory>

namespace {

// Builds, copies and frees the storage behind metadata values, which range from single numbers and
// strings to one-, two- and three-dimensional arrays. The helpers nest: a 3D copy is made of 2D
// copies, and those of flat copies, with matching free functions that need the same dimensions the
// copy was made with. Constructors copy the caller's data, so the caller keeps its own buffers.
// Assignment in the classes that own memory builds the new copy first and only then frees the old
// one. The array and string getters return the item's own storage, which lasts until the item is
// assigned to or destroyed.
template <typename T>
T* copyArray(const T* values, std::uint64_t length) {
    T* copy = new T[length];
    // A null source is accepted when length is 0, because memcpy is then skipped; the result is
    // still a non-null pointer that delete[] accepts. Copying raw bytes suits the element types
    // used here: char, bool and double.
    if (length != 0) std::memcpy(copy, values, length * sizeof(T));
    return copy;
}

// rows x columns: the row pointer array, then each row. On a failure part
// way, what was allocated is freed before the exception goes on.
double** copy2D(const double* const* values, std::uint64_t rows, std::uint64_t columns) {
    // The trailing () sets every row pointer to null, which the cleanup below relies on. If row 1
    // of 3 fails, row 0 is freed and the deletes of rows 1 and 2 act on null and do nothing. The
    // pointer array itself is freed by the unique_ptr.
    std::unique_ptr<double*[]> rowPointers(new double*[rows]());
    try {
        // Each values[r] is read even when columns is 0, so values must hold rows entries; a null
        // row is fine only with zero columns.
        for (std::uint64_t r = 0; r < rows; ++r) rowPointers[r] = copyArray(values[r], columns);
    } catch (...) {
        for (std::uint64_t r = 0; r < rows; ++r) delete[] rowPointers[r];
        throw;
    }
    return rowPointers.release();
}

void free2D(double** values, std::uint64_t rows) {
    // The rows go first, since their addresses are stored in the array deleted after the loop.
    for (std::uint64_t r = 0; r < rows; ++r) delete[] values[r];
    delete[] values;
}

// For 2 x 3 x 4 this makes one array of 2 pointers, two arrays of 3 pointers and six rows of 4
// doubles: nine allocations, reached as result[r][c][d].
double*** copy3D(const double* const* const* values, std::uint64_t rows, std::uint64_t columns,
                 std::uint64_t depth) {
    std::unique_ptr<double**[]> outer(new double**[rows]());
    try {
        for (std::uint64_t r = 0; r < rows; ++r) outer[r] = copy2D(values[r], columns, depth);
    } catch (...) {
        // The slice that failed was already cleaned up inside copy2D and its entry is still null.
        // The null test is needed because free2D reads through its argument whenever columns is
        // not 0.
        for (std::uint64_t r = 0; r < rows; ++r)
            if (outer[r] != nullptr) free2D(outer[r], columns);
        throw;
    }
    return outer.release();
}

// Depth is not needed, because delete[] knows the size of each innermost row; rows and columns
// must be those of the allocation.
void free3D(double*** values, std::uint64_t rows, std::uint64_t columns) {
    for (std::uint64_t r = 0; r < rows; ++r) free2D(values[r], columns);
    delete[] values;
}

// The value must be non-null and null-terminated. The added 1 takes the terminator along: "abc"
// copies 4 bytes.
char* copyString(const char* value) {
    return copyArray(value, std::strlen(value) + 1);
}

}  // namespace

MetaDataItem::MetaDataItem() = default;
MetaDataItem::MetaDataItem(const MetaDataItem&) = default;
MetaDataItem& MetaDataItem::operator=(const MetaDataItem&) = default;
MetaDataItem::~MetaDataItem() = default;

// Scalar items: plain values.
#define QFK_SCALAR_ITEM(Class, Type)                                                \
    Class::Class(Type value) : value_(value) {}                                     \
    Class::Class(const Class& other) : MetaDataItem(other), value_(other.value_) {} \
    Class& Class::operator=(const Class& other) {                                   \
        value_ = other.value_;                                                      \
        return *this;                                                               \
    }                                                                               \
    Class::~Class() = default;                                                      \
    Type Class::getItem() {                                                         \
        return value_;                                                              \
    }

QFK_SCALAR_ITEM(IntegerMetaDataItem, std::int64_t)
QFK_SCALAR_ITEM(DoubleMetaDataItem, double)
QFK_SCALAR_ITEM(TimeVectorMetaDataItem, double)
#undef QFK_SCALAR_ITEM

CStrMetaDataItem::CStrMetaDataItem(const char* value) : value_(copyString(value)) {}
CStrMetaDataItem::CStrMetaDataItem(const CStrMetaDataItem& other)
    : MetaDataItem(other), value_(copyString(other.value_)) {}
CStrMetaDataItem& CStrMetaDataItem::operator=(const CStrMetaDataItem& other) {
    if (this != &other) {
        // If this allocation throws, the item still holds its old string.
        char* copy = copyString(other.value_);
        delete[] value_;
        value_ = copy;
    }
    return *this;
}
CStrMetaDataItem::~CStrMetaDataItem() {
    delete[] value_;
}
// The item keeps ownership, so the caller must not delete the pointer.
char* CStrMetaDataItem::getItem() {
    return value_;
}

// One-dimensional arrays: values and length.
#define QFK_ARRAY_ITEM(Class, Type)                               \
    Class::Class(const Type* values, std::uint64_t length)        \
        : values_(copyArray(values, length)), length_(length) {}  \
    Class::Class(const Class& other)                              \
        : MetaDataItem(other),                                    \
          values_(copyArray(other.values_, other.length_)),       \
          length_(other.length_) {}                               \
    Class& Class::operator=(const Class& other) {                 \
        if (this != &other) {                                     \
            Type* copy = copyArray(other.values_, other.length_); \
            delete[] values_;                                     \
            values_ = copy;                                       \
            length_ = other.length_;                              \
        }                                                         \
        return *this;                                             \
    }                                                             \
    Class::~Class() {                                             \
        delete[] values_;                                         \
    }                                                             \
    Type* Class::getItem() {                                      \
        return values_;                                           \
    }                                                             \
    std::uint64_t Class::getLength() {                            \
        return length_;                                           \
    }

// Lengths count elements, not bytes. An empty array still yields a non-null pointer, so readers
// have to go by getLength().
QFK_ARRAY_ITEM(BooleanArrayMetaDataItem, bool)
QFK_ARRAY_ITEM(DoubleArrayMetaDataItem, double)
#undef QFK_ARRAY_ITEM

Double2DArrayMetaDataItem::Double2DArrayMetaDataItem(const double* const* values,
                                                     std::uint64_t rows, std::uint64_t columns)
    : values_(copy2D(values, rows, columns)), rows_(rows), columns_(columns) {}
// The dimensions come from other rather than from this item's members, so the copy does not depend
// on the order in which members are initialised.
Double2DArrayMetaDataItem::Double2DArrayMetaDataItem(const Double2DArrayMetaDataItem& other)
    : MetaDataItem(other),
      values_(copy2D(other.values_, other.rows_, other.columns_)),
      rows_(other.rows_),
      columns_(other.columns_) {}
Double2DArrayMetaDataItem& Double2DArrayMetaDataItem::operator=(
    const Double2DArrayMetaDataItem& other) {
    if (this != &other) {
        double** copy = copy2D(other.values_, other.rows_, other.columns_);
        // The old rows_ must still be in place here. Going from 4 rows to 2 with rows_ updated
        // first would leak two rows; going from 2 to 4 would read past the old pointer array.
        free2D(values_, rows_);
        values_ = copy;
        rows_ = other.rows_;
        columns_ = other.columns_;
    }
    return *this;
}
Double2DArrayMetaDataItem::~Double2DArrayMetaDataItem() {
    free2D(values_, rows_);
}
// Elements are read as item[r][c]. The row pointers must stay as they are, since the destructor
// frees the rows through them.
double** Double2DArrayMetaDataItem::getItem() {
    return values_;
}
std::uint64_t Double2DArrayMetaDataItem::getNumRows() {
    return rows_;
}
std::uint64_t Double2DArrayMetaDataItem::getNumColumns() {
    return columns_;
}

Double3DArrayMetaDataItem::Double3DArrayMetaDataItem(const double* const* const* values,
                                                     std::uint64_t rows, std::uint64_t columns,
                                                     std::uint64_t depth)
    : values_(copy3D(values, rows, columns, depth)),
      rows_(rows),
      columns_(columns),
      depth_(depth) {}
Double3DArrayMetaDataItem::Double3DArrayMetaDataItem(const Double3DArrayMetaDataItem& other)
    : MetaDataItem(other),
      values_(copy3D(other.values_, other.rows_, other.columns_, other.depth_)),
      rows_(other.rows_),
      columns_(other.columns_),
      depth_(other.depth_) {}
Double3DArrayMetaDataItem& Double3DArrayMetaDataItem::operator=(
    const Double3DArrayMetaDataItem& other) {
    if (this != &other) {
        double*** copy = copy3D(other.values_, other.rows_, other.columns_, other.depth_);
        // Both rows_ and columns_ still describe the old array at this point, as free3D requires;
        // they change only after the swap.
        free3D(values_, rows_, columns_);
        values_ = copy;
        rows_ = other.rows_;
        columns_ = other.columns_;
        depth_ = other.depth_;
    }
    return *this;
}
Double3DArrayMetaDataItem::~Double3DArrayMetaDataItem() {
    free3D(values_, rows_, columns_);
}
double*** Double3DArrayMetaDataItem::getItem() {
    return values_;
}
std::uint64_t Double3DArrayMetaDataItem::getNumRows() {
    return rows_;
}
std::uint64_t Double3DArrayMetaDataItem::getNumColumns() {
    return columns_;
}
// Number of doubles in each innermost row, needed by readers and by later copies, though not for
// freeing.
std::uint64_t Double3DArrayMetaDataItem::getDepth() {
    return depth_;
}
