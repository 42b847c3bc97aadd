// The metadata value classes: what the constructors copy, independent
// copies and assignments, and that every item frees what it owns.
#include "qovaframekit/metadata.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "allocation_probe.h"

namespace {

// rows x columns doubles as separate rows, element (r, c) = base + 10r + c.
struct Rows {
    // Rows(2, 3, 1.0) holds 1 + 10 + 2 = 13 at (1, 2), the value several tests look for. Different
    // indices give different values while there are at most 10 columns, so a swapped or skipped
    // element shows up.
    Rows(std::size_t rows, std::size_t columns, double base) {
        for (std::size_t r = 0; r < rows; ++r) {
            storage.emplace_back(columns);
            for (std::size_t c = 0; c < columns; ++c) storage[r][c] = base + 10.0 * r + c;
        }
        // Row addresses are collected only after storage has stopped growing. They point into this
        // object's own vectors, so a copied Rows would still refer to the rows of its source.
        for (auto& row : storage) pointers.push_back(row.data());
    }
    const double* const* get() const { return pointers.data(); }
    std::vector<std::vector<double>> storage;
    std::vector<const double*> pointers;
};

// rows x columns x depth doubles, element (r, c, d) = base + 100r + 10c + d.
struct Cube {
    // Each plane is a Rows whose base is shifted by 100r, and Rows adds the 10c + d part. Cube(2,
    // 3, 4, 0.0) therefore holds 123 at (1, 2, 3).
    Cube(std::size_t rows, std::size_t columns, std::size_t depth, double base) {
        for (std::size_t r = 0; r < rows; ++r)
            planes.emplace_back(columns, depth, base + 100.0 * r);
        for (auto& plane : planes) pointers.push_back(plane.get());
    }
    const double* const* const* get() const { return pointers.data(); }
    std::vector<Rows> planes;
    std::vector<const double* const*> pointers;
};

}  // namespace

TEST(MetaDataItem, EmptyStringIsHeldAsItsTerminator) {
    CStrMetaDataItem item("");
    ASSERT_NE(item.getItem(), nullptr);
    EXPECT_EQ(item.getItem()[0], '\0');
}

TEST(MetaDataItem, StringIsCopiedWithItsTerminator) {
    char text[] = "serial 0042";
    CStrMetaDataItem item(text);
    // Changing the buffer after construction exposes an item that kept the pointer instead of
    // copying the text.
    text[0] = 'X';
    EXPECT_STREQ(item.getItem(), "serial 0042");
    EXPECT_NE(item.getItem(), text);
}

// The item itself is on the stack, so the one extra live block inside the scope is its array. The
// source pointer is valid but no element of it is to be read.
TEST(MetaDataItem, EmptyDoubleArrayHasLengthZeroAndFreesItsArray) {
    const std::int64_t before = allocation_probe::liveBlocks();
    {
        const double unused = 1.0;
        DoubleArrayMetaDataItem item(&unused, 0);
        EXPECT_EQ(item.getLength(), 0u);
        EXPECT_NE(item.getItem(), nullptr);  // the empty array is allocated
        EXPECT_EQ(allocation_probe::liveBlocks(), before + 1);
    }
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
}

TEST(MetaDataItem, TwoDimensionalArrayCopiesEveryElement) {
    Rows source(2, 3, 1.0);
    Double2DArrayMetaDataItem item(source.get(), 2, 3);
    // The source element is overwritten after the copy, so the 13.0 expected below can only come
    // from the item's own storage.
    source.storage[1][2] = -1.0;
    EXPECT_EQ(item.getNumRows(), 2u);
    EXPECT_EQ(item.getNumColumns(), 3u);
    EXPECT_EQ(item.getItem()[1][2], 13.0);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(item.getItem()[r][c], 1.0 + 10.0 * r + c);
    EXPECT_NE(item.getItem()[0], item.getItem()[1]);  // separate rows
}

TEST(MetaDataItem, ThreeDimensionalArrayCopiesEveryElement) {
    Cube source(2, 3, 4, 0.0);
    Double3DArrayMetaDataItem item(source.get(), 2, 3, 4);
    // As in the two-dimensional test, the item must still hold 123 here, not the new -1.
    source.planes[1].storage[2][3] = -1.0;
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t d = 0; d < 4; ++d)
                EXPECT_EQ(item.getItem()[r][c][d], 100.0 * r + 10.0 * c + d);
}

TEST(MetaDataItem, ThreeDimensionalArrayWithNoRowsKeepsItsSizes) {
    const std::int64_t before = allocation_probe::liveBlocks();
    {
        // A null source is acceptable because there are no rows to read. The other two sizes must
        // be kept as given, not reset to 0.
        Double3DArrayMetaDataItem item(nullptr, 0, 5, 7);
        EXPECT_EQ(item.getNumRows(), 0u);
        EXPECT_EQ(item.getNumColumns(), 5u);
        EXPECT_EQ(item.getDepth(), 7u);
        EXPECT_NE(item.getItem(), nullptr);
        EXPECT_EQ(allocation_probe::liveBlocks(), before + 1);  // the outer array only
    }
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
}

TEST(MetaDataItem, ZeroColumnsGiveEmptyRows) {
    const std::int64_t before = allocation_probe::liveBlocks();
    {
        Rows source(3, 0, 0.0);
        // Rows makes allocations of its own, so the count for the item starts from here and not
        // from before.
        const std::int64_t withSource = allocation_probe::liveBlocks();
        Double2DArrayMetaDataItem item(source.get(), 3, 0);
        EXPECT_EQ(item.getNumRows(), 3u);
        EXPECT_EQ(item.getNumColumns(), 0u);
        EXPECT_EQ(allocation_probe::liveBlocks(), withSource + 4);  // row array + 3 empty rows
    }
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
}

TEST(MetaDataItem, CopyOutlivesItsSource) {
    const bool flags[4] = {true, false, false, true};
    auto source = std::make_unique<BooleanArrayMetaDataItem>(flags, 4);
    BooleanArrayMetaDataItem copy(*source);
    EXPECT_NE(copy.getItem(), source->getItem());
    // The source is destroyed before the copy is read. A copy that shared the array would now read
    // freed memory and free it a second time at the end.
    source.reset();
    ASSERT_EQ(copy.getLength(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy.getItem()[i], flags[i]);
}

TEST(MetaDataItem, AssignmentReplacesTheTargetsArray) {
    const double five[5] = {1, 2, 3, 4, 5};
    const double two[2] = {-1, -2};
    DoubleArrayMetaDataItem source(five, 5);
    DoubleArrayMetaDataItem target(two, 2);
    // Taken when both arrays exist. Assignment then frees one block and makes one, so the count
    // must not change although the length goes from 2 to 5.
    const std::int64_t before = allocation_probe::liveBlocks();
    DoubleArrayMetaDataItem& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(allocation_probe::liveBlocks(), before);  // old array freed, new one made
    ASSERT_EQ(target.getLength(), 5u);
    EXPECT_NE(target.getItem(), source.getItem());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(target.getItem()[i], five[i]);
    target.getItem()[0] = 99;
    EXPECT_EQ(source.getItem()[0], 1.0);  // the source is unchanged
    EXPECT_EQ(source.getLength(), 5u);
}

TEST(MetaDataItem, SelfAssignmentLeavesTheItemUnchanged) {
    Rows rows(2, 2, 1.0);
    Double2DArrayMetaDataItem matrix(rows.get(), 2, 2);
    Cube cube(1, 2, 2, 0.0);
    Double3DArrayMetaDataItem volume(cube.get(), 1, 2, 2);
    CStrMetaDataItem text("kept");
    const double values[2] = {7, 8};
    DoubleArrayMetaDataItem array(values, 2);
    // The references let the items be assigned to themselves without writing x = x, which some
    // compilers warn about.
    Double2DArrayMetaDataItem& matrixAlias = matrix;
    Double3DArrayMetaDataItem& volumeAlias = volume;
    CStrMetaDataItem& textAlias = text;
    DoubleArrayMetaDataItem& arrayAlias = array;
    const std::int64_t before = allocation_probe::liveBlocks();
    // An assignment that freed its array before copying would read freed memory in these four
    // lines. The values checked afterwards are 1 + 10 + 1 = 12 for the matrix and 10 + 1 = 11 for
    // the volume.
    matrix = matrixAlias;
    volume = volumeAlias;
    text = textAlias;
    array = arrayAlias;
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
    EXPECT_EQ(matrix.getItem()[1][1], 12.0);
    EXPECT_EQ(volume.getItem()[0][1][1], 11.0);
    EXPECT_STREQ(text.getItem(), "kept");
    EXPECT_EQ(array.getItem()[1], 8.0);
}

TEST(MetaDataItem, ArrayItemCopiesAndAssignmentsAreIndependent) {
    Rows rows(2, 3, 1.0);
    Double2DArrayMetaDataItem matrix(rows.get(), 2, 3);
    Double2DArrayMetaDataItem matrixCopy(matrix);
    matrixCopy.getItem()[1][2] = 0;
    EXPECT_EQ(matrix.getItem()[1][2], 13.0);
    // The target starts at 1 by 1 and must grow to 2 by 3, so its sizes have to be replaced
    // together with its rows.
    Rows small(1, 1, 5.0);
    Double2DArrayMetaDataItem matrixTarget(small.get(), 1, 1);
    matrixTarget = matrix;
    EXPECT_EQ(matrixTarget.getNumRows(), 2u);
    EXPECT_EQ(matrixTarget.getNumColumns(), 3u);
    EXPECT_EQ(matrixTarget.getItem()[1][2], 13.0);

    Cube cube(2, 2, 3, 0.0);
    Double3DArrayMetaDataItem volume(cube.get(), 2, 2, 3);
    Double3DArrayMetaDataItem volumeCopy(volume);
    volumeCopy.getItem()[1][1][2] = 0;
    EXPECT_EQ(volume.getItem()[1][1][2], 112.0);
    // Assigning to an item with no rows covers the step from an empty outer array to a filled one.
    // The element checked is 100 + 10 + 2 = 112.
    Double3DArrayMetaDataItem volumeTarget(nullptr, 0, 0, 0);
    volumeTarget = volume;
    EXPECT_EQ(volumeTarget.getNumRows(), 2u);
    EXPECT_EQ(volumeTarget.getDepth(), 3u);
    EXPECT_EQ(volumeTarget.getItem()[1][1][2], 112.0);

    CStrMetaDataItem text("first");
    CStrMetaDataItem textCopy(text);
    textCopy.getItem()[0] = 'F';
    EXPECT_STREQ(text.getItem(), "first");
    // Here the target shrinks: the old text is longer than the new one, and none of it may remain
    // after "first".
    CStrMetaDataItem textTarget("a longer text than the source");
    textTarget = text;
    EXPECT_STREQ(textTarget.getItem(), "first");
    EXPECT_NE(textTarget.getItem(), text.getItem());
}

TEST(MetaDataItem, ScalarItemsCopyTheirValue) {
    IntegerMetaDataItem integer(-5);
    IntegerMetaDataItem integerCopy(integer);
    IntegerMetaDataItem integerTarget(0);
    integerTarget = integer;
    EXPECT_EQ(integerCopy.getItem(), -5);
    EXPECT_EQ(integerTarget.getItem(), -5);
    TimeVectorMetaDataItem time(12.5);
    TimeVectorMetaDataItem timeTarget(0);
    timeTarget = time;
    EXPECT_EQ(timeTarget.getItem(), 12.5);
    DoubleMetaDataItem number(-0.75);
    DoubleMetaDataItem numberCopy(number);
    EXPECT_EQ(numberCopy.getItem(), -0.75);
}

// The casts to the other class must give null, so neither class may derive from the other. Code
// that holds a MetaDataItem pointer can then tell a time from a plain number by dynamic_cast, even
// when the values are equal.
TEST(MetaDataItem, TimeAndDoubleDifferOnlyByClass) {
    std::unique_ptr<MetaDataItem> time = std::make_unique<TimeVectorMetaDataItem>(3.0);
    std::unique_ptr<MetaDataItem> number = std::make_unique<DoubleMetaDataItem>(3.0);
    EXPECT_NE(dynamic_cast<TimeVectorMetaDataItem*>(time.get()), nullptr);
    EXPECT_EQ(dynamic_cast<DoubleMetaDataItem*>(time.get()), nullptr);
    EXPECT_NE(dynamic_cast<DoubleMetaDataItem*>(number.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TimeVectorMetaDataItem*>(number.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TimeVectorMetaDataItem*>(time.get())->getItem(),
              dynamic_cast<DoubleMetaDataItem*>(number.get())->getItem());
}

// Deleting through the base pointer frees every level the item owns.
TEST(MetaDataItem, DeletionThroughTheBaseFreesEverything) {
    Rows rows(3, 4, 0.0);
    Cube cube(2, 3, 4, 0.0);
    const bool flags[2] = {true, false};
    // Taken after the source arrays are built, so that the counts below cover only the items and
    // the vector that holds them.
    const std::int64_t before = allocation_probe::liveBlocks();
    {
        // unique_ptr deletes through MetaDataItem, which needs a virtual destructor to reach the
        // arrays of the derived classes. The bound below adds up to 4 + 9 + 1 + 1 + 5 = 20 blocks,
        // and the vector's own array takes the count above it.
        std::vector<std::unique_ptr<MetaDataItem>> items;
        items.push_back(std::make_unique<Double2DArrayMetaDataItem>(rows.get(), 3, 4));
        items.push_back(std::make_unique<Double3DArrayMetaDataItem>(cube.get(), 2, 3, 4));
        items.push_back(std::make_unique<BooleanArrayMetaDataItem>(flags, 2));
        items.push_back(std::make_unique<CStrMetaDataItem>("text"));
        items.push_back(std::make_unique<IntegerMetaDataItem>(1));
        // 2D: 1 + 3; 3D: 1 + 2 + 2*3; bool: 1; string: 1; plus 5 items and
        // the vector's own array.
        EXPECT_GT(allocation_probe::liveBlocks(), before + 4 + 9 + 1 + 1 + 5);
    }
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
}

// A size whose byte count cannot be had fails with the out-of-memory
// exception and leaves nothing behind.
TEST(MetaDataItem, ImpossibleSizesThrowAndLeakNothing) {
    const double one = 1.0;
    const std::int64_t before = allocation_probe::liveBlocks();
    // Only one double stands behind the pointer, so the allocation has to fail before any copying
    // starts.
    EXPECT_THROW(DoubleArrayMetaDataItem(&one, allocation_probe::kRefusedFrom), std::bad_alloc);
    // The count is 2^62 - 1, and times 8 bytes that exceeds 64 bits. An exception derived from
    // std::bad_alloc, such as the std::bad_array_new_length that new[] throws for such counts,
    // satisfies the check as well.
    EXPECT_THROW(DoubleArrayMetaDataItem(&one, UINT64_MAX / 4), std::bad_alloc);  // bytes wrap
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
    Rows rows(3, 2, 0.0);
    const std::int64_t withRows = allocation_probe::liveBlocks();
    EXPECT_THROW(Double2DArrayMetaDataItem(rows.get(), 3, allocation_probe::kRefusedFrom),
                 std::bad_alloc);  // fails at the first row, after the row array
    // When a constructor throws, the destructor of that object does not run. The row array made
    // before the failure therefore has to be released on the way out of the constructor.
    EXPECT_EQ(allocation_probe::liveBlocks(), withRows);
    Cube cube(2, 2, 2, 0.0);
    const std::int64_t withCube = allocation_probe::liveBlocks();
    // The refused size is the depth, the innermost level, so the outer levels may already be
    // allocated when it fails. The count afterwards shows that they were given back.
    EXPECT_THROW(Double3DArrayMetaDataItem(cube.get(), 2, 2, allocation_probe::kRefusedFrom),
                 std::bad_alloc);
    EXPECT_EQ(allocation_probe::liveBlocks(), withCube);
}
