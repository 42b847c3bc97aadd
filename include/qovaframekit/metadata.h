// Metadata items: the values a frame stores under a name.
#pragma once

#include <cstdint>

#include "qovaframekit/export.h"

/// Base of the metadata value classes. Find the kind of a value with
/// dynamic_cast. Items returned by IFrame::getMetaDataItem belong to the
/// frame.
class QFK_API MetaDataItem {
public:
    MetaDataItem();
    MetaDataItem(const MetaDataItem& other);
    MetaDataItem& operator=(const MetaDataItem& other);
    virtual ~MetaDataItem();
};

class QFK_API IntegerMetaDataItem : public MetaDataItem {
public:
    explicit IntegerMetaDataItem(std::int64_t value);
    IntegerMetaDataItem(const IntegerMetaDataItem& other);
    IntegerMetaDataItem& operator=(const IntegerMetaDataItem& other);
    ~IntegerMetaDataItem() override;
    std::int64_t getItem();

private:
    std::int64_t value_;
};

class QFK_API DoubleMetaDataItem : public MetaDataItem {
public:
    explicit DoubleMetaDataItem(double value);
    DoubleMetaDataItem(const DoubleMetaDataItem& other);
    DoubleMetaDataItem& operator=(const DoubleMetaDataItem& other);
    ~DoubleMetaDataItem() override;
    double getItem();

private:
    double value_;
};

/// A time value: the same content as DoubleMetaDataItem, told apart by its
/// class.
class QFK_API TimeVectorMetaDataItem : public MetaDataItem {
public:
    explicit TimeVectorMetaDataItem(double value);
    TimeVectorMetaDataItem(const TimeVectorMetaDataItem& other);
    TimeVectorMetaDataItem& operator=(const TimeVectorMetaDataItem& other);
    ~TimeVectorMetaDataItem() override;
    double getItem();

private:
    double value_;
};

/// A copy of a zero-terminated byte string.
class QFK_API CStrMetaDataItem : public MetaDataItem {
public:
    explicit CStrMetaDataItem(const char* value);
    CStrMetaDataItem(const CStrMetaDataItem& other);
    CStrMetaDataItem& operator=(const CStrMetaDataItem& other);
    ~CStrMetaDataItem() override;
    char* getItem();

private:
    char* value_;
};

class QFK_API BooleanArrayMetaDataItem : public MetaDataItem {
public:
    BooleanArrayMetaDataItem(const bool* values, std::uint64_t length);
    BooleanArrayMetaDataItem(const BooleanArrayMetaDataItem& other);
    BooleanArrayMetaDataItem& operator=(const BooleanArrayMetaDataItem& other);
    ~BooleanArrayMetaDataItem() override;
    bool* getItem();
    std::uint64_t getLength();

private:
    bool* values_;
    std::uint64_t length_;
};

class QFK_API DoubleArrayMetaDataItem : public MetaDataItem {
public:
    DoubleArrayMetaDataItem(const double* values, std::uint64_t length);
    DoubleArrayMetaDataItem(const DoubleArrayMetaDataItem& other);
    DoubleArrayMetaDataItem& operator=(const DoubleArrayMetaDataItem& other);
    ~DoubleArrayMetaDataItem() override;
    double* getItem();
    std::uint64_t getLength();

private:
    double* values_;
    std::uint64_t length_;
};

/// rows x columns doubles held as an array of row pointers, each row a
/// separate allocation: element (r, c) is getItem()[r][c].
class QFK_API Double2DArrayMetaDataItem : public MetaDataItem {
public:
    Double2DArrayMetaDataItem(const double* const* values, std::uint64_t rows,
                              std::uint64_t columns);
    Double2DArrayMetaDataItem(const Double2DArrayMetaDataItem& other);
    Double2DArrayMetaDataItem& operator=(const Double2DArrayMetaDataItem& other);
    ~Double2DArrayMetaDataItem() override;
    double** getItem();
    std::uint64_t getNumRows();
    std::uint64_t getNumColumns();

private:
    double** values_;
    std::uint64_t rows_;
    std::uint64_t columns_;
};

/// rows x columns x depth doubles held as arrays of arrays: element
/// (r, c, d) is getItem()[r][c][d].
class QFK_API Double3DArrayMetaDataItem : public MetaDataItem {
public:
    Double3DArrayMetaDataItem(const double* const* const* values, std::uint64_t rows,
                              std::uint64_t columns, std::uint64_t depth);
    Double3DArrayMetaDataItem(const Double3DArrayMetaDataItem& other);
    Double3DArrayMetaDataItem& operator=(const Double3DArrayMetaDataItem& other);
    ~Double3DArrayMetaDataItem() override;
    double*** getItem();
    std::uint64_t getNumRows();
    std::uint64_t getNumColumns();
    std::uint64_t getDepth();

private:
    double*** values_;
    std::uint64_t rows_;
    std::uint64_t columns_;
    std::uint64_t depth_;
};
