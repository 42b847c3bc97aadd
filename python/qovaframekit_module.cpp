// The Python module: frames, the format registry, pools and limiters, with
// deliveries written straight into NumPy arrays.
//
// Only the public headers are used. Every Frame holds one reference to its
// IFrame and a per-frame mutex: the library lets only addRef and release run
// on several threads at once, so the binding serialises everything else on
// one frame, while different frames run in parallel with the GIL released.
#include <dlfcn.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qovaframekit/qovaframekit.h"

namespace py = pybind11;
using namespace qovaframekit;

namespace {

// ---------------------------------------------------------------------------
// Names of the library's enumerations as the module spells them.

const char* familyName(FormatFamily family) {
    switch (family) {
        case FormatFamily::Monochrome:
            return "monochrome";
        case FormatFamily::RgbInterleaved:
            return "RGB interleaved";
        case FormatFamily::RgbPlanar:
            return "RGB planar";
        case FormatFamily::YuvPacked:
            return "YUV packed";
        case FormatFamily::YuvPlanar:
            return "YUV planar";
        case FormatFamily::RgbPackedPixels:
            return "RGB packed pixels";
        case FormatFamily::Bayer:
            return "Bayer";
        case FormatFamily::YuvHybrid:
            return "YUV hybrid";
    }
    // Reached when the value matches no case above, which a cast from a plain integer, as in
    // invalidCodeReason, could produce.
    return "unknown";
}

// Expects a single color space bit. A mask of several bits matches no case and gives "none", which
// is why requestName calls this once per bit.
const char* colorSpaceName(int colorSpace) {
    switch (colorSpace) {
        case colorspaces::CS_GRAYSCALE:
            return "gray";
        case colorspaces::CS_RGB:
            return "rgb";
        case colorspaces::CS_YCBCR:
            return "ycbcr";
        case colorspaces::CS_BAYER:
            return "bayer";
        default:
            return "none";
    }
}

const char* sampleTypeName(int dataType) {
    // Indexed directly by the data type code, so the order of the names has to follow the DT_
    // values. The range check below turns a code outside 0 to 7 into "unknown" instead of a read
    // past the table.
    static const char* const names[] = {"uint8",  "int8",  "uint16",  "int16",
                                        "uint32", "int32", "float32", "float64"};
    return dataType >= 0 && dataType < 8 ? names[dataType] : "unknown";
}

// Gives the NumPy type whose items have the layout of the library's samples. deliveredArray takes
// its strides from the item size, so a wrong pairing here would misplace every sample. An unlisted
// code throws and shows up in Python as a RuntimeError.
py::dtype dtypeOf(int dataType) {
    switch (dataType) {
        case DT_UINT8:
            return py::dtype::of<std::uint8_t>();
        case DT_INT8:
            return py::dtype::of<std::int8_t>();
        case DT_UINT16:
            return py::dtype::of<std::uint16_t>();
        case DT_INT16:
            return py::dtype::of<std::int16_t>();
        case DT_UINT32:
            return py::dtype::of<std::uint32_t>();
        case DT_INT32:
            return py::dtype::of<std::int32_t>();
        case DT_SINGLE:
            return py::dtype::of<float>();
        case DT_DOUBLE:
            return py::dtype::of<double>();
        default:
            throw std::logic_error("not a sample type");
    }
}

std::string hexCode(std::int64_t code) {
    // The result is "0x" plus eight digits and the terminator, 11 characters. The mask keeps it
    // so: -1 widened to 64 bits would otherwise print sixteen digits, while masked it prints
    // 0xFFFFFFFF.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX",
                  static_cast<unsigned long long>(code & 0xFFFFFFFFll));
    return text;
}

// ---------------------------------------------------------------------------
// Frame type codes from Python: a name ("MONO8_TOPDOWN", any case), a hex
// string ("0x11010000") or an int. The factory gives no reason for a
// refusal, so the reason is worked out here from the same rules.

std::string invalidCodeReason(std::int64_t code) {
    // The family sits in bits 24 to 31: 0x11010000 gives 0x11. The mask also removes the sign bits
    // that the shift brings in for a negative code, so -1 gives 0xFF.
    const int familyByte = static_cast<int>((code >> 24) & 0xFF);
    const std::string prefix = hexCode(code) + " is not a frame type code: ";
    int highestLayout = -1;
    bool familyKnown = false;
    // One pass over the registry answers two questions: whether any format belongs to this family,
    // and which low byte is the highest among its codes. The latter becomes the upper bound quoted
    // in the last message.
    for (const FormatDescription& format : allFormats()) {
        if (static_cast<int>(format.family) != familyByte) continue;
        familyKnown = true;
        highestLayout = std::max(highestLayout, static_cast<int>(format.code & 0xFF));
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X", familyByte);
    if (!familyKnown) return prefix + "byte 3 (" + text + ") names no format family";
    const auto family = static_cast<FormatFamily>(familyByte);
    // These two families are reported as a list of codes. The others are described by a layout
    // number in the low byte, so their message can give a range instead.
    if (family == FormatFamily::Monochrome || family == FormatFamily::Bayer)
        return prefix + "it is not one of the listed " + familyName(family) + " codes";
    // With a highest listed layout of 7, a code whose low byte is 9 reads "layout 9 is outside the
    // ... layouts 0 to 7".
    return prefix + "layout " + std::to_string(code & 0xFF) + " is outside the " +
           familyName(family) + " layouts 0 to " + std::to_string(highestLayout);
}

// Finds the registry entry for a Python name or code. The pointer is borrowed and callers do not
// free it. An unknown name or code returns null and fills reason if one was passed; an object of
// another type throws TypeError even when reason is null, so find_format can raise too.
const FormatDescription* lookUpFormat(const py::handle& nameOrCode, std::string* reason) {
    if (py::isinstance<py::str>(nameOrCode)) {
        const std::string text = nameOrCode.cast<std::string>();
        if (const FormatDescription* format = parseFormat(text.c_str())) return format;
        if (reason) *reason = "'" + text + "' names no frame type (see qovaframekit.formats())";
        return nullptr;
    }
    // Python's bool is a subclass of int, so without the second test True would be looked up as
    // code 1.
    if (py::isinstance<py::int_>(nameOrCode) && !py::isinstance<py::bool_>(nameOrCode)) {
        const auto code = nameOrCode.cast<long long>();
        // The accepted range joins the signed and the unsigned 32-bit ranges, -2147483648 to
        // 4294967295, because the same code may be written either way in Python.
        if (code < INT32_MIN || code > 0xFFFFFFFFll) {
            if (reason) *reason = std::to_string(code) + " is not a 32-bit frame type code";
            return nullptr;
        }
        // Codes are 32-bit patterns: 0xFFFFFFFF and -1 are the same code.
        const auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
        if (const FormatDescription* format = findFormat(pattern)) return format;
        if (reason) *reason = invalidCodeReason(pattern);
        return nullptr;
    }
    throw py::type_error("a frame type is a name (str) or a code (int), not " +
                         std::string(py::str(py::type::of(nameOrCode).attr("__name__"))));
}

// The code to pass to the factory: an int exactly as given (ignored bits
// kept, as frame_type then reports them), a name as the registry has it.
std::int32_t factoryCode(const py::handle& nameOrCode, const FormatDescription& format) {
    // Expects an argument that lookUpFormat has already accepted, so an int is known to fit 32
    // bits. Masking before the cast gives -1 and 0xFFFFFFFF the same pattern. For 0x01AB0005 this
    // returns that very value, whereas format.code has the ignored bits at zero.
    if (py::isinstance<py::int_>(nameOrCode))
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(nameOrCode.cast<long long>() & 0xFFFFFFFFll));
    return format.code;
}

// Why the factory made no frame of a type that lookUpFormat accepted: the
// frame is too large for one buffer, or the code itself is refused.
std::string refusedFrameReason(std::int32_t code, const FormatDescription& format, int width,
                               int height) {
    // Called after the factory or the pool returned null. If the raw size fits a buffer, size
    // cannot be the cause and the code is reported. A size of UINT64_MAX is worded as "more than
    // 2^64 - 1" because it stands for an amount that cannot be given exactly.
    const std::uint64_t bytes = rawFrameSize(format, width, height);
    if (bytes <= kMaxFrameBytes) return invalidCodeReason(code);
    return "a " + std::to_string(width) + " x " + std::to_string(height) + " " + format.name +
           " frame would hold " +
           (bytes == UINT64_MAX ? std::string("more than 2^64 - 1") : std::to_string(bytes)) +
           " bytes, more than one buffer can span (2^63 - 1)";
}

void checkExtent(int width, int height) {
    // Runs before the factory and the pool are asked, so a zero or negative extent gets its own
    // message rather than one about the code or the size.
    if (width < 1 || height < 1)
        throw py::value_error("a frame is at least 1 x 1 pixels, not " + std::to_string(width) +
                              " x " + std::to_string(height));
}

// ---------------------------------------------------------------------------
// Delivery into NumPy arrays. The allocator hands the library plain malloc
// memory (it runs with the GIL released); the buffer that comes back as the
// result becomes the array's own memory through a capsule, with no copy.
// tracemalloc sees these buffers in a domain of their own.

constexpr unsigned int kTraceDomain = 0x71666b;  // "qfk"

// Python 3.11's header declares the two tracking calls without C linkage
// for C++, so they are looked up by their C names once, at import.
using TrackFunction = int (*)(unsigned int, std::uintptr_t, std::size_t);
using UntrackFunction = int (*)(unsigned int, std::uintptr_t);
// Both pointers stay null until findTraceFunctions has run, and afterwards too if the interpreter
// does not export the symbol. Callers test them before each use, and delivery works the same
// without tracing.
TrackFunction traceTrack = nullptr;
UntrackFunction traceUntrack = nullptr;

void findTraceFunctions() {
    // RTLD_DEFAULT searches the symbols already loaded into the process, which include the
    // interpreter's. A failed lookup gives null, which just switches the tracking off.
    traceTrack = reinterpret_cast<TrackFunction>(dlsym(RTLD_DEFAULT, "PyTraceMalloc_Track"));
    traceUntrack = reinterpret_cast<UntrackFunction>(dlsym(RTLD_DEFAULT, "PyTraceMalloc_Untrack"));
}

// Totals over all frames. They are atomic because allocate and deallocate run with the GIL
// released and different frames deliver in parallel. A result handed to an array counts in
// arraysFreed instead of deallocated, so once the arrays are gone allocated equals deallocated
// plus arraysFreed, unless wrapping a result failed.
struct DeliveryCounters {
    std::atomic<std::uint64_t> allocated{0};
    std::atomic<std::uint64_t> deallocated{0};
    std::atomic<std::uint64_t> arraysFreed{0};
    // The address of the latest result, kept as a number for comparison. It carries no ownership
    // and may refer to memory that has since been freed.
    std::atomic<std::uintptr_t> lastResult{0};
    // Overwritten by each allocate call, so it tells about the latest one and not about the whole
    // history.
    std::atomic<bool> gilHeldInAllocate{false};
};
DeliveryCounters counters;

// Memory source for one get call. live_ lists each buffer that was handed out and not yet given
// back: allocate adds an entry, deallocate removes it, take removes the result's entry without
// freeing it, and the destructor frees what remains. The list has no lock of its own, so an
// instance serves one delivery at a time.
class ArrayAllocator final : public OutputAllocator {
public:
    ArrayAllocator() = default;
    // Two copies would list the same buffers, and both destructors would free them.
    ArrayAllocator(const ArrayAllocator&) = delete;
    ArrayAllocator& operator=(const ArrayAllocator&) = delete;
    // Whatever the library still holds when it throws goes back here.
    ~ArrayAllocator() override {
        for (const Live& live : live_) release(live);
    }

    // Reports failure with a null pointer and the failed_ flag rather than an exception, so
    // nothing is thrown into the library's code. get reads the flag afterwards to tell exhausted
    // memory from a refused conversion.
    void* allocate(std::uint64_t bytes) override {
        // PyGILState_Check may be called by a thread that does not hold the GIL. The value lets a
        // test confirm that the delivery ran without it.
        counters.gilHeldInAllocate.store(PyGILState_Check() != 0);
        // Keeps the cast to size_t below from cutting the amount short where size_t is narrower
        // than 64 bits.
        if (bytes > SIZE_MAX - 1) {
            failed_ = true;
            return nullptr;
        }
        // malloc(0) may return null, which would look like exhausted memory. Asking for one byte
        // avoids that, while the entry in live_ still records the requested size of 0.
        void* buffer = std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
        if (buffer == nullptr) {
            failed_ = true;
            return nullptr;
        }
        // Growing the list can itself run out of memory. The buffer is not recorded yet at that
        // point, so the destructor would not find it and it has to be freed here.
        try {
            live_.push_back({buffer, bytes});
        } catch (...) {
            std::free(buffer);
            failed_ = true;
            return nullptr;
        }
        counters.allocated.fetch_add(1);
        return buffer;
    }

    // Searches by address from the front. The list holds just the buffers of the current delivery,
    // so a linear search is enough. A null pointer matches no entry and is ignored.
    void deallocate(void* buffer) override {
        const auto found = std::find_if(live_.begin(), live_.end(),
                                        [buffer](const Live& l) { return l.buffer == buffer; });
        if (found == live_.end()) return;  // not ours: never happens
        // The buffer is freed before the entry is erased, because erasing invalidates the iterator
        // that leads to it.
        release(*found);
        live_.erase(found);
    }

    // Once set, the flag stays set for the life of the allocator. get consults it only when no
    // usable result came back, so a failed request does not spoil a delivery that succeeded
    // anyway.
    bool failed() const { return failed_; }

    // Hands the result over to the caller; its byte size, or false when
    // the buffer did not come from here.
    bool take(void* result, std::uint64_t* bytes) {
        // Ownership moves to the caller, who must free the memory with std::free. When the address
        // is not in the list, the byte count is left untouched and nothing changes hands.
        const auto found = std::find_if(live_.begin(), live_.end(),
                                        [result](const Live& l) { return l.buffer == result; });
        if (found == live_.end()) return false;
        *bytes = found->bytes;
        // Without this the destructor would free the memory that the returned array is about to
        // use.
        live_.erase(found);
        return true;
    }

private:
    struct Live {
        void* buffer;
        std::uint64_t bytes;
    };
    // Frees and counts but leaves the entry in live_. deallocate erases it next, and the
    // destructor drops the whole list anyway.
    static void release(const Live& live) {
        std::free(live.buffer);
        counters.deallocated.fetch_add(1);
    }
    std::vector<Live> live_;
    bool failed_ = false;
};

// Capsule destructor for preview arrays, and the first half of freeDelivered. Tracking ends before
// the memory is freed, because a freed address can be handed out again and may then belong to
// another record.
void freeUntracked(void* buffer) {
    if (traceUntrack) traceUntrack(kTraceDomain, reinterpret_cast<std::uintptr_t>(buffer));
    std::free(buffer);
}

// For buffers that came from ArrayAllocator.
void freeDelivered(void* buffer) {
    // Runs when the capsule dies, which is after the array and every view based on it are gone.
    // The counter therefore counts buffers, not NumPy objects.
    freeUntracked(buffer);
    counters.arraysFreed.fetch_add(1);
}

// An array over `buffer` (malloc memory, `bytes` long), which it then owns.
py::array adoptBuffer(void* buffer, std::uint64_t bytes, const py::dtype& dtype,
                      std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                      void (*freeBuffer)(void*) = freeDelivered) {
    // Owns the buffer from the moment it is called. Until the capsule exists a failure frees the
    // memory by hand; from then on any exception frees it through the capsule, so callers need no
    // cleanup of their own after this call.
    py::capsule owner;
    try {
        owner = py::capsule(buffer, freeBuffer);
    } catch (...) {
        // Plain free rather than freeBuffer: the memory has not been tracked or counted as an
        // array yet.
        std::free(buffer);
        throw;
    }
    // Tracking starts once the capsule exists, so that the untrack call in its destructor has a
    // partner on every path, including a failure to build the array.
    if (traceTrack)
        traceTrack(kTraceDomain, reinterpret_cast<std::uintptr_t>(buffer),
                   static_cast<std::size_t>(bytes));
    // Passing the capsule as the base is what avoids a copy: pybind11 copies the data of an array
    // built from a pointer without a base. The array then keeps the capsule, and with it the
    // memory, alive.
    return py::array(dtype, std::move(shape), std::move(strides), buffer, owner);
}

// Column-major (order='F'): sample (y, x, b) at y + height * (x + width * b).
py::array deliveredArray(void* buffer, std::uint64_t bytes, const FrameDims& dims, int dataType) {
    // Strides are in bytes. A uint16 picture 4 rows high and 5 columns wide has strides 2, 8 and,
    // with three bands, 40, so sample (1, 2) of the first band lies at byte 2 + 16 = 18, which is
    // item 1 + 4 * 2 = 9.
    const py::dtype dtype = dtypeOf(dataType);
    const auto item = static_cast<py::ssize_t>(dtype.itemsize());
    const auto height = static_cast<py::ssize_t>(dims.height);
    const auto width = static_cast<py::ssize_t>(dims.width);
    // A single band gives a two-dimensional array, without a third axis of length 1.
    if (dims.bands == 1)
        return adoptBuffer(buffer, bytes, dtype, {height, width}, {item, item * height});
    return adoptBuffer(buffer, bytes, dtype, {height, width, static_cast<py::ssize_t>(dims.bands)},
                       {item, item * height, item * height * width});
}

// Color spaces: "gray" (or "grayscale"), "rgb", "ycbcr", "bayer", or a
// sequence of the first three, which the library tries in its own order.
int colorSpaceBit(const std::string& name) {
    // Names are matched exactly, so 'RGB' is refused, unlike frame type names, which may be in any
    // case.
    if (name == "gray" || name == "grayscale") return colorspaces::CS_GRAYSCALE;
    if (name == "rgb") return colorspaces::CS_RGB;
    if (name == "ycbcr") return colorspaces::CS_YCBCR;
    if (name == "bayer") return colorspaces::CS_BAYER;
    throw py::value_error("unknown color space '" + name +
                          "': use 'gray', 'rgb', 'ycbcr' or 'bayer'");
}

int colorSpaceRequest(const py::handle& request, int ownColorSpace) {
    // The frame's own space is already one color space bit, so None becomes a request that needs
    // no conversion.
    if (request.is_none()) return ownColorSpace;
    // Tested before the sequence check, since a Python string is a sequence too and 'rgb' would be
    // taken apart into letters.
    if (py::isinstance<py::str>(request)) return colorSpaceBit(request.cast<std::string>());
    if (!py::isinstance<py::sequence>(request))
        throw py::type_error("color_space is a name such as 'rgb' or a sequence of names");
    int mask = 0;
    for (const py::handle item : request) {
        if (!py::isinstance<py::str>(item))
            throw py::type_error("color_space is a name such as 'rgb' or a sequence of names");
        // Joining the bits drops order and duplicates: ('rgb', 'ycbcr') and ('ycbcr', 'rgb') are
        // the same request, and the library's order decides between them.
        mask |= colorSpaceBit(item.cast<std::string>());
    }
    // An empty sequence ends here with no bit set.
    if (mask == 0) throw py::value_error("color_space names no color space");
    // Repeating 'bayer' is accepted, because the mask is then still the one bit.
    if ((mask & colorspaces::CS_BAYER) && mask != colorspaces::CS_BAYER)
        throw py::value_error("'bayer' cannot be combined with other color spaces");
    return mask;
}

int sampleTypeOf(const py::handle& dtypeLike) {
    // Accepts whatever numpy.dtype() accepts, such as 'uint8', numpy.uint8 or a dtype object. An
    // argument that NumPy cannot interpret raises NumPy's own error here.
    const py::dtype dtype = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtypeLike));
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    const char order = py::cast<std::string>(dtype.attr("byteorder"))[0];
    // NumPy marks native order as '=' and types without a byte order, such as uint8, as '|'. An
    // explicit '<' is native on a little-endian machine and '>' on a big-endian one, so '>u2' on a
    // little-endian machine goes to the error below.
    const bool native = order == '=' || order == '|' || (order == '<') == (PY_LITTLE_ENDIAN != 0);
    // Matching by kind and item size treats differently named C types of the same layout alike.
    // Bool (kind 'b'), complex (kind 'c') and 64-bit integers match no line and are refused.
    if (native) {
        if (kind == 'u' && size == 1) return DT_UINT8;
        if (kind == 'i' && size == 1) return DT_INT8;
        if (kind == 'u' && size == 2) return DT_UINT16;
        if (kind == 'i' && size == 2) return DT_INT16;
        if (kind == 'u' && size == 4) return DT_UINT32;
        if (kind == 'i' && size == 4) return DT_INT32;
        if (kind == 'f' && size == 4) return DT_SINGLE;
        if (kind == 'f' && size == 8) return DT_DOUBLE;
    }
    throw py::value_error("dtype " + std::string(py::str(static_cast<py::handle>(dtype))) +
                          " is not a sample type: use uint8, int8, uint16, int16, uint32, "
                          "int32, float32 or float64 (native byte order)");
}

// Turns a pattern name or a code into the library's code. A misspelled name, an unlisted number
// and an object of another type all leave the branches without returning and meet the one error at
// the end.
int bayerAlignmentCode(const py::handle& alignment) {
    if (py::isinstance<py::str>(alignment)) {
        std::string name = alignment.cast<std::string>();
        // toupper is defined for values of unsigned char, so a byte above 127 has to be converted
        // before the call where char is signed.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "GRBG") return 0;
        if (name == "GBRG") return 1;
        if (name == "BGGR") return 2;
        // The codes are not consecutive: RGGB is 4, and 3 is refused below when given as a number.
        if (name == "RGGB") return 4;
    } else if (py::isinstance<py::int_>(alignment)) {
        const auto code = alignment.cast<long long>();
        if (code == 0 || code == 1 || code == 2 || code == 4) return static_cast<int>(code);
    }
    throw py::value_error(
        "bayer_alignment is 'GRBG', 'GBRG', 'BGGR' or 'RGGB' (codes 0, 1, 2, 4), not " +
        std::string(py::repr(alignment)));
}

// Names the bits in the fixed order of the list, not in the caller's order: a request for
// ('ycbcr', 'rgb') reads "rgb or ycbcr".
std::string requestName(int mask) {
    std::string names;
    for (int bit : {colorspaces::CS_GRAYSCALE, colorspaces::CS_RGB, colorspaces::CS_YCBCR,
                    colorspaces::CS_BAYER}) {
        if (!(mask & bit)) continue;
        if (!names.empty()) names += " or ";
        names += colorSpaceName(bit);
    }
    return names;
}

// Why the color step refused: the same rules, in the same order.
std::string refusalReason(int own, int dataType, int request) {
    using namespace colorspaces;
    // Expects a request that the library has already refused, which is why the tests below look at
    // the color spaces and take the sample type as the cause without checking it again. An RGB
    // uint16 frame asked for 'gray' reaches the second test and is told that RGB converts only
    // from uint8.
    const std::string samples = sampleTypeName(dataType);
    const char* article = own == CS_GRAYSCALE ? "a gray"
                          : own == CS_RGB     ? "an RGB"
                          : own == CS_YCBCR   ? "a YCbCr"
                                              : "a color-less";
    const std::string what = std::string(article) + " frame with " + samples +
                             " samples cannot be delivered as " + requestName(request) + ": ";
    if (own == CS_YCBCR && (request & (CS_RGB | CS_GRAYSCALE)))
        return what + "YCbCr converts only from uint8 samples";
    if (own == CS_RGB && (request & (CS_YCBCR | CS_GRAYSCALE)))
        return what + "RGB converts to YCbCr or gray only from uint8 samples";
    if (own == CS_GRAYSCALE && (request & (CS_RGB | CS_YCBCR)))
        return what + "gray expands to RGB or YCbCr only from uint8 or uint16 samples";
    if (own == CS_GRAYSCALE && request == CS_BAYER)
        return what + "only uint8 or uint16 mosaics are demosaiced";
    // Gray frames asked for 'bayer' were answered just before, so a frame that gets here is not
    // gray and has no mosaic to work on.
    if (request == CS_BAYER) return what + "only gray frames holding a mosaic are demosaiced";
    return what + "no conversion leads there";
}

// ---------------------------------------------------------------------------
// Preview: the DIB rows (bottom-up, BGR, padded) as a top-down RGB array.

struct Preview {
    // Written by the library's writeDIB. expandPreview takes the extent and the bits per pixel
    // from here, not from the frame, so it needs neither the frame nor its lock.
    BitmapInfoHeader header{};
    std::vector<unsigned char> rows;
    // Bytes from one stored row to the next, padding included. It is 0 until renderPreview has
    // computed it.
    std::size_t stride = 0;
};

// Touches no Python object, so it may run with the GIL released. The output must hold width *
// height bytes for 8-bit previews and three times as many otherwise; its rows are packed without
// padding.
void expandPreview(const Preview& preview, unsigned char* out) {
    const auto width = static_cast<std::size_t>(preview.header.biWidth);
    const auto height = static_cast<std::size_t>(preview.header.biHeight);
    const int bits = preview.header.biBitCount;
    for (std::size_t y = 0; y < height; ++y) {
        // Stored rows run from the bottom of the picture up: with a height of 4, output row 0 is
        // read from stored row 3 and output row 3 from stored row 0.
        const unsigned char* row = preview.rows.data() + (height - 1 - y) * preview.stride;
        if (bits == 8) {
            // Copies width bytes and not the whole stride, which leaves the padding behind.
            std::memcpy(out + y * width, row, width);
            continue;
        }
        unsigned char* pixel = out + y * width * 3;
        for (std::size_t x = 0; x < width; ++x, pixel += 3) {
            if (bits == 16) {
                // x R5 G5 B5, little-endian; 5 bits widen by repeating the top ones.
                const unsigned word = row[2 * x] | (row[2 * x + 1] << 8);
                const unsigned r = (word >> 10) & 31, g = (word >> 5) & 31, b = word & 31;
                // Repeating the top bits keeps full scale at full scale: 31 becomes 248 | 7 = 255,
                // where a plain shift would stop at 248. A middle value of 16 becomes 128 | 4 =
                // 132.
                pixel[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
                pixel[1] = static_cast<unsigned char>((g << 3) | (g >> 2));
                pixel[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
            } else {
                // Handles pixels of 3 or 4 bytes: at 24 bits pixel 2 starts at byte 6, at 32 bits
                // at byte 8. The first three bytes are blue, green and red, and a fourth one is
                // skipped.
                const unsigned char* bgr = row + x * (bits / 8);
                pixel[0] = bgr[2];
                pixel[1] = bgr[1];
                pixel[2] = bgr[0];
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Memory limiters: owned by their Python objects, which frames and pools
// keep alive for as long as they may charge them.

struct PyLimiter {
    // Held through a pointer so that the limiter keeps its address when this struct is moved into
    // its Python object. Frames and pools store that raw address.
    std::unique_ptr<IMemoryLimiter> limiter;
};
// The two derived structs add nothing. They exist so that each kind of limiter gets its own Python
// class while limiterOf accepts both through the base.
struct PyMemoryLimiter : PyLimiter {};
struct PyPhysicalLimiter : PyLimiter {};

// The pointer is borrowed: whoever passes it to the library must also keep the Python object, as
// PyFrame and PyPool do. None gives null, which stands for no limiter.
IMemoryLimiter* limiterOf(const py::object& limiter) {
    if (limiter.is_none()) return nullptr;
    if (!py::isinstance<PyLimiter>(limiter))
        throw py::type_error("limiter is a MemoryLimiter, a PhysicalMemoryMemoryLimiter or None");
    return limiter.cast<PyLimiter&>().limiter.get();
}

// ---------------------------------------------------------------------------
// Frame.

class PyFrame {
public:
    // Takes the reference that the destructor drops. Frames from the factory and frames from a
    // pool are wrapped in the same way; the last release decides what becomes of them.
    PyFrame(IFrame* frame, py::object limiter) : frame_(frame), limiter_(std::move(limiter)) {
        frame_->addRef();
    }
    // A copy would release the frame a second time without having taken a reference.
    PyFrame(const PyFrame&) = delete;
    PyFrame& operator=(const PyFrame&) = delete;
    // The one reference: a pooled frame goes back to its pool, any other
    // is deleted (and credits its limiter, which limiter_ still holds).
    ~PyFrame() { frame_->release(); }

    // Obtaining the pointer needs no lock, but calls through it do: hold mutex() or a FrameLock
    // for as long as the frame or anything it owns is being used.
    IFrame* frame() { return frame_; }
    std::mutex& mutex() { return mutex_; }
    const py::object& limiter() const { return limiter_; }

private:
    IFrame* frame_;
    // Not recursive. Code that already holds it must not create a FrameLock on the same frame or
    // call a function here that does.
    std::mutex mutex_;
    // Members are destroyed after the destructor's body has run, so the limiter is still alive
    // when release() gives the charged bytes back.
    py::object limiter_;
};

// Takes the frame's lock from a thread that holds the GIL. When another
// thread has the frame (with the GIL released), wait without the GIL.
class FrameLock {
public:
    // Tries without waiting first, which is enough when no other thread uses the frame. Waiting
    // with the GIL held could block for good: a thread holding the frame may have given up the GIL
    // inside Python code and need it back before it can unlock.
    explicit FrameLock(PyFrame& frame) : lock_(frame.mutex(), std::try_to_lock) {
        if (!lock_.owns_lock()) {
            py::gil_scoped_release release;
            // The mutex is taken first and the GIL comes back at the end of this block. That order
            // cannot block in turn, because other threads waiting for the mutex do so without the
            // GIL.
            lock_.lock();
        }
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// Builds the object behind Frame(...). Type, extent and limiter are checked before the factory is
// called, so these errors are raised while there is no frame to dispose of.
std::unique_ptr<PyFrame> makeFrame(const py::object& type, int width, int height,
                                   py::object limiter) {
    std::string reason;
    const FormatDescription* format = lookUpFormat(type, &reason);
    if (format == nullptr) throw py::value_error(reason);
    checkExtent(width, height);
    // Validates the limiter's type as well. It has to come before the move of the limiter at the
    // end of the function.
    IMemoryLimiter* memoryLimiter = limiterOf(limiter);
    IFrame* frame =
        frameFactory(static_cast<frametypes::FRAMETYPE>(factoryCode(type, *format)), width, height);
    if (frame == nullptr)
        throw py::value_error(
            refusedFrameReason(factoryCode(type, *format), *format, width, height));
    // Has to happen before the first copy, since that is when the pixel buffer is allocated and
    // charged.
    if (memoryLimiter) frame->setMemoryLimiter(memoryLimiter);
    return std::make_unique<PyFrame>(frame, std::move(limiter));
}

// A contiguous read-only view of any buffer exporter, released on exit.
class BufferView {
public:
    // Asks for C-contiguous memory, so an exporter that cannot provide it, such as a NumPy array
    // with gaps between its columns, raises its own error. When the constructor throws, the
    // destructor does not run, and no unfilled view is released.
    explicit BufferView(const py::object& source) {
        if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0)
            throw py::error_already_set();
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    // Needs the GIL. Users declare the view outside the block that releases the GIL, so it is
    // destroyed after the GIL has been taken back.
    ~BufferView() { PyBuffer_Release(&view_); }
    const void* data() const { return view_.buf; }
    // The length is in bytes whatever the item type: an array of 100 uint16 values reports 200.
    std::uint64_t size() const { return static_cast<std::uint64_t>(view_.len); }

private:
    Py_buffer view_{};
};

// Callers hold the frame's lock. The entry belongs to the registry and not to the frame, so the
// reference stays usable after the lock is gone.
const FormatDescription& formatOf(IFrame* frame) {
    const FormatDescription* format = findFormat(frame->getFrameType());
    if (format == nullptr) throw std::logic_error("frame of an unknown type");
    return *format;
}

void raiseLimiterRefusal() {
    // error_already_set picks up the pending Python error when it is constructed, so the error has
    // to be set first. This function does not return normally and needs the GIL.
    PyErr_SetString(PyExc_MemoryError, "the memory limiter refused the frame's pixel buffer");
    throw py::error_already_set();
}

void copyIn(PyFrame& self, const py::object& source) {
    // The open view keeps the exporter's memory in place while the GIL is released: a bytearray,
    // for example, refuses to be resized as long as a view on it exists.
    BufferView view(source);
    // The results of the locked part are kept in locals and turned into exceptions after it,
    // because raising the MemoryError needs the GIL.
    std::uint64_t needed = 0;
    bool copied = false;
    bool hasData = false;
    {
        py::gil_scoped_release release;
        // Taken after the GIL has been released. Leaving the block goes the other way, mutex first
        // and then the GIL, so this thread does not wait for the GIL while it keeps the frame from
        // others.
        std::lock_guard<std::mutex> lock(self.mutex());
        IFrame* frame = self.frame();
        needed = frame->getDataSize();
        // Compared under the lock, and a mismatch leaves the frame's old pixels untouched. The
        // library gets a bare address without a length, so this is the check that keeps its read
        // within the buffer.
        if (view.size() == needed) {
            frame->copyDataIn(view.data());
            copied = true;
            // copyDataIn's call here yields no status to test. Whether a pixel buffer exists
            // afterwards tells if the limiter let it be allocated.
            hasData = frame->hasData();
        }
    }
    if (!copied)
        throw py::value_error("the buffer holds " + std::to_string(view.size()) +
                              " bytes; the frame's data_size is " + std::to_string(needed));
    if (!hasData) raiseLimiterRefusal();
}

// Region checks: the region inside the source, the source exactly
// rawFrameSize bytes (the library reads only bytes of that image).
void checkRegion(IFrame* frame, const FormatDescription& format, std::uint64_t sourceBytes,
                 int sourceWidth, int sourceHeight, int left, int top) {
    const FrameDims& dims = *frame->getDims();
    // 64-bit arithmetic keeps left + width from overflowing when left is close to the largest int.
    const auto width = static_cast<long long>(dims.width);
    const auto height = static_cast<long long>(dims.height);
    if (sourceWidth < 1 || sourceHeight < 1)
        throw py::value_error("the source is at least 1 x 1 pixels");
    // For a frame 640 wide and a source 700 wide, left may be 0 to 60; left = 100 gives 740 > 700
    // and is refused. A region that ends exactly at the source's edge is accepted.
    if (left < 0 || top < 0 || left + width > sourceWidth || top + height > sourceHeight)
        throw py::value_error("the " + std::to_string(width) + " x " + std::to_string(height) +
                              " region at (" + std::to_string(left) + ", " + std::to_string(top) +
                              ") lies outside the " + std::to_string(sourceWidth) + " x " +
                              std::to_string(sourceHeight) + " source");
    // Comes after the extent checks, so the size is computed for a source of at least 1 x 1
    // pixels. The size must match exactly, because a buffer that is too long suggests wrong source
    // dimensions as much as one that is too short.
    const std::uint64_t needed = rawFrameSize(format, sourceWidth, sourceHeight);
    if (sourceBytes != needed)
        throw py::value_error("the buffer holds " + std::to_string(sourceBytes) + " bytes; a " +
                              std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) +
                              " " + format.name + " source has " + std::to_string(needed));
}

void copyRegionIn(PyFrame& self, const py::object& source, int sourceWidth, int sourceHeight,
                  int left, int top) {
    BufferView view(source);
    {
        // The checks build messages and throw, so they run with the GIL held, in a block of their
        // own before the copy. Dropping the lock in between is acceptable because nothing in this
        // module changes the type or extent of an existing frame.
        FrameLock lock(self);
        checkRegion(self.frame(), formatOf(self.frame()), view.size(), sourceWidth, sourceHeight,
                    left, top);
    }
    bool hasData = false;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(self.mutex());
        self.frame()->copyRegionIn(view.data(), sourceWidth, sourceHeight, left, top);
        hasData = self.frame()->hasData();
    }
    if (!hasData) raiseLimiterRefusal();
}

// Works in three stages: read the frame and check the arguments under its lock with the GIL held,
// let the library write the picture with the GIL released, then wrap the result as an array with
// the GIL held again. The frame is locked twice, so it may receive new pixels in between, but its
// color space and sample type stay as read.
py::array get(PyFrame& self, const py::object& colorSpace, const py::object& dtype,
              const py::object& bayerAlignment) {
    IFrame* frame = self.frame();
    int request;
    int own;
    int nativeType;
    {
        FrameLock lock(self);
        own = frame->getColorSpace();
        nativeType = frame->getDataType();
        request = colorSpaceRequest(colorSpace, own);
        // Checked first so that an empty frame gets this message. Further down, a missing result
        // would be explained as a refused conversion.
        if (!frame->hasData())
            throw py::value_error("the frame holds no pixels yet: fill it with copy_in");
    }
    // Also decides the dtype of the returned array, so it is filled in even when the library is
    // asked for the frame's own type through a null pointer.
    const int dataType = dtype.is_none() ? nativeType : sampleTypeOf(dtype);
    int alignment = 0;
    // A request holds the bayer bit alone or not at all, as colorSpaceRequest ensures, so
    // comparing for equality is enough.
    if (request == colorspaces::CS_BAYER) {
        if (bayerAlignment.is_none())
            throw py::value_error("demosaicing a gray frame needs its bayer_alignment");
        alignment = bayerAlignmentCode(bayerAlignment);
    } else if (!bayerAlignment.is_none()) {
        bayerAlignmentCode(bayerAlignment);  // still checked
    }

    const bool ownType = dtype.is_none();
    void* result = nullptr;
    FrameDims dims{};
    std::uint64_t bytes = 0;
    bool failed = false;
    bool taken = false;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(self.mutex());
        // Declared after the GIL release and the lock, hence destroyed before both end: buffers
        // still listed are freed without the GIL and while the frame is locked.
        ArrayAllocator allocator;
        FrameDims* dimsPointer = &dims;
        // The library writes the extent of the delivered picture through dimsPointer into dims,
        // which deliveredArray then uses for shape and strides. A null type pointer asks for the
        // frame's own sample type.
        frame->getReturnedData(&result, &dimsPointer, request, ownType ? nullptr : &dataType,
                               alignment, &allocator);
        failed = allocator.failed();
        // Must happen before the allocator goes out of scope, or its destructor would free the
        // result. A result that the allocator does not know is not wrapped, because the array
        // would later free memory it does not own.
        if (result != nullptr) taken = allocator.take(result, &bytes);
    }
    if (result == nullptr || !taken) {
        // Memory is considered before the conversion rules, since both leave no result. bad_alloc
        // reaches Python as MemoryError.
        if (failed) throw std::bad_alloc();
        throw py::value_error(refusalReason(own, nativeType, request));
    }
    counters.lastResult.store(reinterpret_cast<std::uintptr_t>(result));
    return deliveredArray(result, bytes, dims, dataType);
}

// Shared by preview() and save_bmp(). Copies the bitmap out of the frame under its lock, so what
// follows works on a private copy and the frame is free for other threads.
Preview renderPreview(PyFrame& self) {
    Preview preview;
    bool hasData = false;
    const FormatDescription* tooLargeFor = nullptr;  // the format of a refused preview
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(self.mutex());
        IFrame* frame = self.frame();
        hasData = frame->hasData();
        if (hasData) {
            // Filled with zeros, so any padding that writeDIB does not write has a defined value
            // when the rows go into a file.
            preview.rows.assign(static_cast<std::size_t>(frame->getDIBSize()), 0);
            // Bayer frames in 16-bit words check each word against their
            // bits rather than wrap it into a byte.
            try {
                frame->writeDIB(&preview.header, preview.rows.data());
            } catch (const boost::numeric::bad_numeric_cast&) {
                // Just notes the format here; the message is built after the lock is dropped and
                // the GIL is back. A non-null pointer is also the sign that the rows are not to be
                // used.
                tooLargeFor = findFormat(frame->getFrameType());
            }
        }
    }
    if (!hasData) throw py::value_error("the frame holds no pixels yet: fill it with copy_in");
    if (tooLargeFor != nullptr) {
        const int bits = tooLargeFor->bitsPerSample;
        // For a 12-bit format the limit shown is (1 << 12) - 1 = 4095.
        throw py::value_error("a raw sample of this " + std::string(tooLargeFor->name) +
                              " frame is above " + std::to_string((1u << bits) - 1) + " (" +
                              std::to_string(bits) + " bits): the preview cannot show it");
    }
    const auto height = static_cast<std::size_t>(preview.header.biHeight);
    // Derived from the total so that the padding need not be computed here: a gray preview 5 wide
    // and 3 high, with rows padded to 8 bytes, has 24 / 3 = 8. The test avoids a division by zero.
    preview.stride = height ? preview.rows.size() / height : 0;
    return preview;
}

py::array previewArray(PyFrame& self) {
    const Preview preview = renderPreview(self);
    const auto width = static_cast<py::ssize_t>(preview.header.biWidth);
    const auto height = static_cast<py::ssize_t>(preview.header.biHeight);
    const py::ssize_t bands = preview.header.biBitCount == 8 ? 1 : 3;
    const auto bytes = static_cast<std::uint64_t>(width * height * bands);
    // Allocated with malloc, like the delivered arrays, so that the pixels can be written without
    // the GIL and adoptBuffer can take the memory over.
    void* buffer = std::malloc(bytes ? bytes : 1);
    if (buffer == nullptr) throw std::bad_alloc();
    {
        py::gil_scoped_release release;
        expandPreview(preview, static_cast<unsigned char*>(buffer));
    }
    const py::dtype u8 = py::dtype::of<std::uint8_t>();
    // Preview arrays are row-major, unlike those of get: the next column is 1 byte away for gray
    // and 3 bytes for color. freeUntracked as destructor keeps them out of the delivery counters.
    if (bands == 1)
        return adoptBuffer(buffer, bytes, u8, {height, width}, {width, 1}, freeUntracked);
    return adoptBuffer(buffer, bytes, u8, {height, width, 3}, {width * 3, 3, 1}, freeUntracked);
}

void putLE(std::string& out, std::uint32_t value, int bytes) {
    // Writes the low byte first whatever the machine's byte order: 0x0102 in two bytes becomes 02
    // 01. A count above 4 would shift beyond the 32-bit value.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void saveBmp(PyFrame& self, const py::object& path) {
    // Rendered before the file is opened, so a frame without pixels or with an unshowable sample
    // does not truncate an existing file.
    const Preview preview = renderPreview(self);
    const BitmapInfoHeader& h = preview.header;
    const std::uint32_t palette = h.biBitCount == 8 ? 256 * 4 : 0;
    // Where the pixel rows begin: a 14-byte file header, the 40-byte bitmap header and the
    // palette. That is 14 + 40 + 1024 = 1078 for gray previews and 54 for color ones.
    const std::uint32_t offset = 14 + 40 + palette;
    std::string file;
    file.reserve(offset + preview.rows.size());
    file += "BM";
    putLE(file, offset + static_cast<std::uint32_t>(preview.rows.size()), 4);
    // The reserved field of the file header, which is zero.
    putLE(file, 0, 4);
    putLE(file, offset, 4);
    std::string header(sizeof h, '\0');
    std::memcpy(header.data(), &h, sizeof h);  // little-endian fields, no padding
    file += header;
    // Entry n is n, n, n, 0, so each 8-bit value shows as the gray of that level. Without a
    // palette the loop runs zero times.
    for (std::uint32_t gray = 0; gray < palette / 4; ++gray) {
        for (int c = 0; c < 3; ++c) file.push_back(static_cast<char>(gray));
        file.push_back('\0');
    }
    file.append(reinterpret_cast<const char*>(preview.rows.data()), preview.rows.size());
    // Python's own open accepts strings and path objects alike and raises the usual OSError kinds.
    py::object stream = py::module_::import("builtins").attr("open")(path, "wb");
    try {
        stream.attr("write")(py::bytes(file));
    } catch (...) {
        // Closes the file before the write error travels on, so it does not stay open until the
        // stream is collected.
        stream.attr("close")();
        throw;
    }
    // Outside the try block, so a failure while closing, such as a last flush to a full disk, is
    // reported, and the stream is not closed a second time.
    stream.attr("close")();
}

// ---------------------------------------------------------------------------
// Metadata: a mapping view over one frame.

struct MetadataView {
    // The view keeps no copy of the metadata: each operation locks the frame and reads its current
    // state. Holding the Python object lets a view outlive the caller's own reference to the
    // frame.
    py::object frame;  // the Python Frame, kept alive
    PyFrame& target() { return frame.cast<PyFrame&>(); }
};

// Classes made in Python at import; held for the life of the process.
py::handle timeValueClass;  // qovaframekit.TimeValue, a float subclass
// Bare handles rather than py::object: the destructor of a static object would drop its reference
// at process exit, when the interpreter may be gone already. They are null until the module's
// initialisation fills them.
py::handle dimsClass;       // qovaframekit.Dims, a named tuple

// Callers hold the frame's lock, so the count and the names agree. The list is filled with
// pointers, which are copied into strings here so that the result can be used after the lock is
// dropped.
std::vector<std::string> metadataNames(IFrame* frame) {
    const std::uint64_t count = frame->getMetaDataCount();
    std::vector<const char*> names(static_cast<std::size_t>(count));
    // Skipped for a frame without metadata, where data() of the empty vector may be null.
    if (count) frame->getMetaDataNames(names.data());
    return std::vector<std::string>(names.begin(), names.end());
}

// Converts an item by its class; the classes all derive directly from MetaDataItem, so the order
// of the tests does not matter. Arrays are copied because the item belongs to the frame and a
// later store under its name replaces it. Callers hold the lock and have ruled out null or use a
// name that was just listed.
py::object itemValue(MetaDataItem* item) {
    if (auto* i = dynamic_cast<IntegerMetaDataItem*>(item)) return py::int_(i->getItem());
    if (auto* d = dynamic_cast<DoubleMetaDataItem*>(item)) return py::float_(d->getItem());
    if (auto* t = dynamic_cast<TimeVectorMetaDataItem*>(item)) return timeValueClass(t->getItem());
    if (auto* s = dynamic_cast<CStrMetaDataItem*>(item)) {
        const char* text = s->getItem();
        // Bytes that are not valid UTF-8 become lone surrogates instead of an error, and
        // storeValue turns them back: byte 0xFF reads as U+DCFF and is stored as 0xFF again.
        PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<py::ssize_t>(std::strlen(text)),
                                                 "surrogateescape");
        if (decoded == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(decoded);
    }
    if (auto* b = dynamic_cast<BooleanArrayMetaDataItem*>(item)) {
        py::array_t<bool> out(static_cast<py::ssize_t>(b->getLength()));
        std::copy_n(b->getItem(), b->getLength(), out.mutable_data());
        return out;
    }
    if (auto* a = dynamic_cast<DoubleArrayMetaDataItem*>(item)) {
        py::array_t<double> out(static_cast<py::ssize_t>(a->getLength()));
        std::copy_n(a->getItem(), a->getLength(), out.mutable_data());
        return out;
    }
    if (auto* a = dynamic_cast<Double2DArrayMetaDataItem*>(item)) {
        const std::uint64_t rows = a->getNumRows(), columns = a->getNumColumns();
        py::array_t<double> out(
            {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
        double* to = out.mutable_data();
        // The rows are separate allocations, so they are gathered one at a time into the array's
        // single block.
        for (std::uint64_t r = 0; r < rows; ++r)
            std::copy_n(a->getItem()[r], columns, to + r * columns);
        return out;
    }
    if (auto* a = dynamic_cast<Double3DArrayMetaDataItem*>(item)) {
        const std::uint64_t rows = a->getNumRows(), columns = a->getNumColumns(),
                            depth = a->getDepth();
        py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns),
                                 static_cast<py::ssize_t>(depth)});
        double* to = out.mutable_data();
        // Row r, column c starts at (r * columns + c) * depth. With 3 columns and a depth of 4,
        // (1, 2) starts at (3 + 2) * 4 = 20.
        for (std::uint64_t r = 0; r < rows; ++r)
            for (std::uint64_t c = 0; c < columns; ++c)
                std::copy_n(a->getItem()[r][c], depth, to + (r * columns + c) * depth);
        return out;
    }
    throw std::logic_error("a metadata item of an unknown class");
}

std::string checkedName(const py::handle& key) {
    if (!py::isinstance<py::str>(key)) throw py::type_error("metadata names are str");
    std::string name = key.cast<std::string>();
    // The library takes names as zero-terminated strings, so a name such as 'a\0b' would silently
    // be stored as 'a'.
    if (name.find('\0') != std::string::npos)
        throw py::value_error("a metadata name cannot hold a NUL character");
    return name;
}

// Picks the metadata item by the value's Python type. The order of the tests matters: bool is a
// subclass of int and TimeValue a subclass of float, so each is tested before the wider type that
// would claim it. Callers hold the frame's lock.
void storeValue(IFrame* frame, const std::string& name, const py::handle& value) {
    const char* key = name.c_str();
    const py::module_ numpy = py::module_::import("numpy");
    if (py::isinstance<py::bool_>(value) || py::isinstance(value, numpy.attr("bool_")))
        throw py::type_error(
            "a single bool has no metadata item: store an int, or a 1-D bool array");
    // NumPy's integer scalars (what a sum or an index gives) are ints, its
    // other real scalars floats.
    if (py::isinstance(value, timeValueClass)) {
        frame->addTimeVectorMetaData(key, value.cast<double>());
    } else if (py::isinstance<py::int_>(value) || py::isinstance(value, numpy.attr("integer"))) {
        // Turns NumPy integers and int subclasses into a plain Python int. It returns a new
        // reference, which owned takes over so that the throws below do not leak it.
        PyObject* integer = PyNumber_Index(value.ptr());
        if (integer == nullptr) throw py::error_already_set();
        const auto owned = py::reinterpret_steal<py::object>(integer);
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(owned.ptr(), &overflow);
        // The largest storable integer is 2^63 - 1. A larger or smaller one sets overflow instead
        // of a Python error, so the error is raised here.
        if (overflow != 0) {
            PyErr_SetString(PyExc_OverflowError, "metadata integers are signed 64-bit");
            throw py::error_already_set();
        }
        // -1 is a valid value as well as the sign of an error, hence the second test.
        if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
        frame->addIntegerMetaData(key, number);
    } else if (py::isinstance<py::float_>(value) || py::isinstance(value, numpy.attr("floating"))) {
        frame->addDoubleMetaData(key, value.cast<double>());
    } else if (py::isinstance<py::str>(value)) {
        PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape");
        if (encoded == nullptr) throw py::error_already_set();
        const auto bytes = py::reinterpret_steal<py::bytes>(encoded);
        const std::string text = bytes;
        // c_str() below would end the stored text at the first NUL.
        if (text.find('\0') != std::string::npos)
            throw py::value_error("a metadata string cannot hold a NUL character");
        frame->addCStrMetaData(key, text.c_str());
    } else if (py::isinstance<py::array>(value)) {
        const auto array = py::reinterpret_borrow<py::array>(value);
        const char kind = array.dtype().kind();
        if (kind == 'b') {
            if (array.ndim() != 1)
                throw py::value_error("bool arrays are stored 1-D only, not " +
                                      std::to_string(array.ndim()) + "-D");
            // Gives a contiguous array, copying if need be, so that a slice with a step such as
            // a[::2] can be passed as a pointer and a length. On failure ensure clears the Python
            // error and returns an empty object, so the next line raises its own.
            const auto values =
                py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(array);
            if (!values) throw py::type_error("the array cannot be read as numbers");
            frame->addBooleanArrayMetaData(key, values.data(),
                                           static_cast<std::uint64_t>(values.size()));
            return;
        }
        // Complex numbers, strings and objects stop here; the forced conversion below would
        // otherwise be tried on them, and for complex values it could drop the imaginary part.
        if (kind != 'f' && kind != 'i' && kind != 'u')
            throw py::type_error("metadata arrays hold bools or real numbers, not " +
                                 std::string(py::str(array.dtype())));
        // Converts to contiguous doubles in row order, which the pointer arithmetic below relies
        // on. Integers beyond 2^53 may be rounded. The dimension tests that follow refuse
        // zero-dimensional arrays as well as those with more than three.
        const auto values =
            py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
        if (!values) throw py::type_error("the array cannot be read as numbers");
        const double* data = values.data();
        if (values.ndim() == 1) {
            frame->addDoubleArrayMetaData(key, data, static_cast<std::uint64_t>(values.size()));
        } else if (values.ndim() == 2) {
            const auto rows = static_cast<std::uint64_t>(values.shape(0));
            const auto columns = static_cast<std::uint64_t>(values.shape(1));
            // The library takes a table of row pointers. They point into values, so both the table
            // and the array must live until the call has returned.
            std::vector<const double*> rowPointers(rows);
            for (std::uint64_t r = 0; r < rows; ++r) rowPointers[r] = data + r * columns;
            frame->addDouble2DArrayMetaData(key, rowPointers.data(), rows, columns);
        } else if (values.ndim() == 3) {
            const auto rows = static_cast<std::uint64_t>(values.shape(0));
            const auto columns = static_cast<std::uint64_t>(values.shape(1));
            const auto depth = static_cast<std::uint64_t>(values.shape(2));
            // Sized in full before any address is taken, because growing it later would leave the
            // pointers in outer dangling. For 2 x 3 x 4 values, outer[1] points to inner[3], and
            // inner[5] points to data + 20.
            std::vector<const double*> inner(rows * columns);
            std::vector<const double* const*> outer(rows);
            for (std::uint64_t r = 0; r < rows; ++r) {
                for (std::uint64_t c = 0; c < columns; ++c)
                    inner[r * columns + c] = data + (r * columns + c) * depth;
                outer[r] = inner.data() + r * columns;
            }
            frame->addDouble3DArrayMetaData(key, outer.data(), rows, columns, depth);
        } else {
            throw py::value_error("metadata arrays are 1-D, 2-D or 3-D, not " +
                                  std::to_string(values.ndim()) + "-D");
        }
    } else {
        throw py::type_error(
            "a metadata value is an int, float, str, TimeValue or NumPy array, "
            "not " +
            std::string(py::str(py::type::of(value).attr("__name__"))));
    }
}

// ---------------------------------------------------------------------------
// Frame pool.

class PyPool {
public:
    // The pool is created while the parameter still holds the limiter, then the parameter is
    // moved. This depends on pool_ being declared before limiter_, since members are initialised
    // in the order of their declaration.
    explicit PyPool(py::object limiter)
        : pool_(createFramePool(limiterOf(limiter))), limiter_(std::move(limiter)) {}
    PyPool(const PyPool&) = delete;
    PyPool& operator=(const PyPool&) = delete;
    ~PyPool() { close(); }

    // Gate for the operations that need the library's pool. The properties closed and limiter do
    // not pass through it and still answer after close().
    FramePool* open() {
        if (pool_ == nullptr) throw py::value_error("the frame pool is closed");
        return pool_;
    }
    // Stops the reserver and deletes the free frames; frames in use stay
    // valid and are deleted on their last release.
    void close() {
        // The pointer is cleared before destroy() runs, so calling close() again, or collecting
        // the object after a with block, does nothing more.
        if (pool_ != nullptr) std::exchange(pool_, nullptr)->destroy();
    }
    bool closed() const { return pool_ == nullptr; }
    const py::object& limiter() const { return limiter_; }

private:
    FramePool* pool_;
    // Still alive when the destructor's body closes the pool. Frames that outlast the pool hold
    // their own reference to the limiter through PyFrame.
    py::object limiter_;
};

py::handle brExceptionClass;

// Wraps the reserver calls, whose errors arrive as a pointer to an exception object. Anything else
// that is thrown passes through unchanged.
template <typename Call>
void translatingBRException(Call&& call) {
    try {
        call();
    } catch (brelutil::BRException* error) {
        // Whoever catches the pointer has to delete it. The object must last until the identifier
        // and the message have been copied into the Python exception.
        const std::unique_ptr<brelutil::BRException> owned(error);
        py::object exception = brExceptionClass(owned->getMessageIdentifier(), owned->getMessage());
        // Sets a finished instance, so the identifier and message attributes made by its __init__
        // are there for the caller.
        PyErr_SetObject(brExceptionClass.ptr(), exception.ptr());
        throw py::error_already_set();
    }
}

const char* const kGetDoc =
    R"doc(get(color_space=None, dtype=None, bayer_alignment=None) -> numpy.ndarray

The frame's picture, written by the library straight into the memory of
the returned array (no copy afterwards).

The array has shape (height, width) for one band or (height, width, 3)
for RGB and YCbCr, and Fortran order: sample (row y, column x, band b)
lies at y + height * (x + width * b), the layout the C++ getReturnedData
writes. Rows are top-down whatever the stored row order.

color_space: None (the frame's own color space, no conversion), 'gray',
    'rgb', 'ycbcr', 'bayer', or a sequence such as ('rgb', 'ycbcr') of
    which the first reachable in the library's order is delivered:
    the frame's own space, then YCbCr->RGB, RGB->YCbCr, gray->RGB,
    gray->YCbCr, demosaic, YCbCr->gray, RGB->gray.
    YCbCr is BT.601 studio range; RGB->gray is (54 R + 183 G + 18 B) >> 8.
    A Bayer frame asked for exactly 'gray' returns its raw mosaic; any
    other request demosaics it first. 'bayer' demosaics a gray frame that
    holds a mosaic and needs bayer_alignment.
dtype: None (the frame's own sample type, Format.sample_type, with the
    samples as stored: a 12-bit frame gives uint16 0..4095) or uint8,
    int8, uint16, int16, uint32, int32, float32, float64; the frame's own
    type is the same as None. Other types are normalised by the frame's
    significant bits (bits_per_sample): integer targets get the value
    aligned on their top bit (12-bit 4095 -> uint8 255, uint32 4095 << 20;
    uint8 255 -> uint16 65280), signed targets are then offset by half
    their range, floating targets get a fraction of full scale
    (v / 2**bits; uint8 v / 256). Integer conversions wrap, never
    saturate (a 10-bit word holding 2000 gives uint8 244).
bayer_alignment: the filter pattern of the top-left 2 x 2 cell, 'GRBG',
    'GBRG', 'BGGR', 'RGGB' (or codes 0, 1, 2, 4); used by 'bayer'.

Conversions exist from uint8 samples, and gray->RGB/YCbCr/demosaic also
from uint16; anything else is refused. Raises ValueError with the reason
when the library refuses the request, when the frame holds no pixels, or
for an unknown color space, dtype or alignment; MemoryError when the
memory runs out. Every intermediate buffer goes back before it returns.
The GIL is released while the library works.)doc";

}  // namespace

PYBIND11_MODULE(qovaframekit, m) {
    m.doc() = R"doc(Video frames of an image-acquisition engine, from Python.

Create a Frame by frame type (a name such as 'MONO12_PACKED' or a code),
fill it with raw camera bytes (copy_in, copy_region_in), and ask it for
its picture as a NumPy array in the color space and sample type you want
(get). The library writes the picture directly into the array's memory.
formats() lists every frame type; FramePool reuses frames under a
MemoryLimiter. One Frame may be used from several threads, one call at a
time (each Frame has a lock); different frames work in parallel, since
copy_in, copy_region_in, get and preview release the GIL.)doc";

    // Comes first so that every array made through the module is tracked from the start, where
    // tracking is available.
    findTraceFunctions();

    // Small Python classes: a time value and the pool thread error.
    py::dict scope;
    // The classes defined below take their __module__ from this name; without it they would not
    // appear as part of this module.
    scope["__name__"] = "qovaframekit";
    py::exec(R"py(
class TimeValue(float):
    """A time value for metadata: a float that is stored and read back as the
    library's time item rather than a plain number."""
    __slots__ = ()
    def __repr__(self):
        return "TimeValue(%s)" % float.__repr__(self)

class BRException(RuntimeError):
    """The library's thread-control error: `identifier` is
    component:class:condition, `message` the text."""
    def __init__(self, identifier, message):
        super().__init__("%s: %s" % (identifier, message))
        self.identifier = identifier
        self.message = message

from collections import namedtuple as _namedtuple
Dims = _namedtuple("Dims", "width height bands")
Dims.__doc__ = "A frame's extent: columns, rows and bands."
del _namedtuple
)py",
             scope);
    // release() gives up the reference without decrementing the count, which is what keeps the
    // classes alive behind the bare handles.
    timeValueClass = py::object(scope["TimeValue"]).release();
    brExceptionClass = py::object(scope["BRException"]).release();
    dimsClass = py::object(scope["Dims"]).release();
    m.attr("TimeValue") = timeValueClass;
    m.attr("BRException") = brExceptionClass;
    m.attr("Dims") = dimsClass;

    // Has no constructor for Python. Objects of this class refer to the library's registry
    // entries, which is why they are handed out with the reference policy: Python neither copies
    // nor frees them.
    py::class_<FormatDescription>(m, "Format", R"doc(One frame type code and the raw layout it names
(an entry of formats(); read only).)doc")
        .def_property_readonly(
            "name", [](const FormatDescription& f) { return f.name; },
            "The enumerator name, e.g. 'BAYER12_PACKED_GRBG'.")
        .def_property_readonly(
            "code", [](const FormatDescription& f) { return static_cast<std::uint32_t>(f.code); },
            "The frame type code, zero in every ignored bit.")
        .def_property_readonly(
            "family", [](const FormatDescription& f) { return familyName(f.family); },
            "'monochrome', 'Bayer', 'RGB interleaved', 'RGB planar', 'RGB packed pixels', "
            "'YUV packed', 'YUV planar' or 'YUV hybrid'.")
        .def_property_readonly(
            "bits_per_sample", [](const FormatDescription& f) { return f.bitsPerSample; },
            "Significant bits of a sample.")
        .def_property_readonly(
            "sample_type", [](const FormatDescription& f) { return dtypeOf(f.sampleType); },
            "The NumPy dtype that get() delivers when no dtype is asked for.")
        .def_property_readonly(
            "color_space", [](const FormatDescription& f) { return colorSpaceName(f.colorSpace); },
            "The frame's own color space: 'gray', 'rgb' or 'ycbcr'.")
        .def_property_readonly(
            "row_order",
            [](const FormatDescription& f) {
                return f.rowOrder == RowOrder::TopDown ? "top-down" : "bottom-up";
            },
            "'top-down' (top image row stored first) or 'bottom-up'.")
        .def_property_readonly(
            "byte_order",
            [](const FormatDescription& f) -> py::object {
                if (f.byteOrder == ByteOrder::None) return py::none();
                return py::str(f.byteOrder == ByteOrder::LittleEndian ? "little" : "big");
            },
            "'little' or 'big' for multi-byte samples, None for byte layouts.")
        .def_property_readonly(
            "arrangement", [](const FormatDescription& f) { return f.arrangement; },
            "The layout in a few words: Bayer pattern, chroma order or pixel bytes.")
        .def_property_readonly(
            "bayer_alignment",
            [](const FormatDescription& f) -> py::object {
                // A negative alignment in the registry means that the format has no mosaic.
                if (f.bayerAlignment < 0) return py::none();
                return py::int_(f.bayerAlignment);
            },
            "The Bayer alignment code (0 GRBG, 1 GBRG, 2 BGGR, 4 RGGB), None for other families.")
        .def_property_readonly(
            "packed_samples", [](const FormatDescription& f) { return f.packedSamples; },
            "Samples bit-packed two pixels in three bytes.")
        .def_property_readonly(
            "inverted_samples", [](const FormatDescription& f) { return f.invertedSamples; },
            "Stored samples are the complement of the picture (255 - v).")
        .def(
            "raw_size",
            [](const FormatDescription& f, int width, int height) {
                return rawFrameSize(f, width, height);
            },
            py::arg("width"), py::arg("height"),
            "Bytes of a raw width x height image of this format, as copy_in reads it.")
        .def("__repr__",
             [](const FormatDescription& f) {
                 return "<qovaframekit.Format " + std::string(f.name) + " " + hexCode(f.code) + ">";
             })
        .def("__eq__", [](const FormatDescription& a,
                          const FormatDescription& b) { return a.code == b.code; })
        .def("__hash__", [](const FormatDescription& f) {
            // Built from the code alone, as __eq__ is, so equal formats have equal hashes and can
            // serve as dictionary keys.
            return py::hash(py::int_(static_cast<std::int64_t>(f.code)));
        });

    m.def(
        "formats",
        [] {
            py::list list;
            // Binding the entry by reference matters here: the address of a loop copy would dangle
            // after each step.
            for (const FormatDescription& format : allFormats())
                list.append(py::cast(&format, py::return_value_policy::reference));
            return list;
        },
        R"doc(formats() -> list[Format]

Every frame type the library knows (158), in the order of the C++
enumerators: monochrome, Bayer, RGB interleaved, RGB planar, YUV packed,
YUV planar, RGB packed pixels, YUV hybrid.)doc");
    m.def(
        "find_format",
        [](const py::object& nameOrCode) -> py::object {
            // No reason is requested, since an unknown format is a normal answer here. An argument
            // that is neither a string nor an int still raises TypeError.
            const FormatDescription* format = lookUpFormat(nameOrCode, nullptr);
            if (format == nullptr) return py::none();
            return py::cast(format, py::return_value_policy::reference);
        },
        py::arg("name_or_code"),
        R"doc(find_format(name_or_code) -> Format | None

The Format of a name ('mono12_packed', any case), a hex string
('0x11010019') or an int code; None when the library would refuse it.
The ignored bits of the parametrised families are ignored:
0x01AB0005 finds RGB24_XBGR8.)doc");

    // Registered without a constructor, so Python can only create the two derived kinds. Its
    // methods take no frame lock, because a limiter is shared between frames and guards its own
    // counters.
    py::class_<PyLimiter>(m, "IMemoryLimiter",
                          "Base of the memory limiters: a bound on the pixel buffers of frames.")
        .def_property_readonly(
            "memory_used", [](PyLimiter& l) { return l.limiter->getMemoryUsed(); },
            "Bytes charged now.")
        .def_property(
            "memory_limit", [](PyLimiter& l) { return l.limiter->getMemoryLimit(); },
            [](PyLimiter& l, std::uint64_t limit) { l.limiter->setMemoryLimit(limit); },
            "The bound in bytes (for PhysicalMemoryMemoryLimiter, setting it sets the percent).")
        .def(
            "reset", [](PyLimiter& l) { l.limiter->reset(); },
            "Restores the initial limit and sets the used amount to 0.");
    py::class_<PyMemoryLimiter, PyLimiter>(m, "MemoryLimiter",
                                           R"doc(MemoryLimiter(limit=2**64-1)

A fixed byte budget kept by counting: a frame allocates its pixel buffer
only if memory_used + data_size <= memory_limit, then charges it, and
credits it when the buffer is freed. Safe to share between threads.)doc")
        .def(py::init([](std::uint64_t limit) {
                 PyMemoryLimiter limiter;
                 // The first argument has no effect in MemoryLimiter; it is passed because the
                 // budget is the second one.
                 limiter.limiter = std::make_unique<MemoryLimiter>(12288000, limit);
                 return limiter;
             }),
             py::arg("limit") = UINT64_MAX)
        .def("__repr__", [](PyMemoryLimiter& l) {
            // Used amount and limit are read by separate calls, so with frames allocating at the
            // same moment the two figures may belong to different states.
            return "<qovaframekit.MemoryLimiter used=" +
                   std::to_string(l.limiter->getMemoryUsed()) +
                   " limit=" + std::to_string(l.limiter->getMemoryLimit()) + ">";
        });
    py::class_<PyPhysicalLimiter, PyLimiter>(m, "PhysicalMemoryMemoryLimiter",
                                             R"doc(PhysicalMemoryMemoryLimiter(percent=90)

A share of the machine's physical memory: memory_used is always 0 and
memory_limit is the headroom left before the memory in use reaches
`percent` percent of the total, read afresh each time.)doc")
        .def(py::init([](std::uint64_t percent) {
                 PyPhysicalLimiter limiter;
                 limiter.limiter = std::make_unique<PhysicalMemoryMemoryLimiter>(percent);
                 return limiter;
             }),
             py::arg("percent") = 90);

    // Has no constructor for Python either; a view comes from Frame.metadata. Each method locks
    // the frame for its whole run, so a single call sees one consistent state, while two calls in
    // a row may not.
    py::class_<MetadataView>(m, "Metadata", R"doc(A frame's named metadata, as a mapping.

Values: int (64-bit), float, str, TimeValue, and NumPy arrays: 1-D bool,
and 1-D, 2-D or 3-D float64 (other real dtypes are stored as float64).
Reading gives back the same types (arrays as copies); NumPy integer and
floating scalars are stored and read back as int and float. Names are
case-sensitive and iterate in byte-wise order, as the library lists them.
Storing under an existing name replaces the value; the library has no way
to remove one, so `del` is not supported.)doc")
        .def("__len__",
             [](MetadataView& v) {
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 return frame.frame()->getMetaDataCount();
             })
        .def("keys",
             [](MetadataView& v) {
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 return metadataNames(frame.frame());
             })
        .def("__iter__",
             [](MetadataView& v) {
                 PyFrame& frame = v.target();
                 // The names are copied under the lock and iterated without it. The loop's body
                 // may therefore use the same frame, and storing values meanwhile does not disturb
                 // the iteration.
                 std::vector<std::string> names;
                 {
                     FrameLock lock(frame);
                     names = metadataNames(frame.frame());
                 }
                 return py::iter(py::cast(names));
             })
        .def("__contains__",
             [](MetadataView& v, const py::object& key) {
                 // A key that is not a string is simply absent, as in a dict, whereas reading or
                 // storing with such a key raises TypeError.
                 if (!py::isinstance<py::str>(key)) return false;
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 return frame.frame()->getMetaDataItem(checkedName(key).c_str()) != nullptr;
             })
        .def("__getitem__",
             [](MetadataView& v, const py::object& key) {
                 const std::string name = checkedName(key);
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 MetaDataItem* item = frame.frame()->getMetaDataItem(name.c_str());
                 if (item == nullptr) throw py::key_error(name);
                 // Converted while the lock is held, because another thread could replace the item
                 // as soon as the frame is free.
                 return itemValue(item);
             })
        .def(
            "get",
            [](MetadataView& v, const py::object& key, const py::object& fallback) {
                const std::string name = checkedName(key);
                PyFrame& frame = v.target();
                FrameLock lock(frame);
                MetaDataItem* item = frame.frame()->getMetaDataItem(name.c_str());
                return item == nullptr ? fallback : itemValue(item);
            },
            py::arg("name"), py::arg("default") = py::none())
        .def("__setitem__",
             [](MetadataView& v, const py::object& key, const py::object& value) {
                 const std::string name = checkedName(key);
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 storeValue(frame.frame(), name, value);
             })
        .def("items",
             [](MetadataView& v) {
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 py::list items;
                 // Names and items are read under one lock, so each listed name still has its item
                 // and no test for null is needed.
                 for (const std::string& name : metadataNames(frame.frame()))
                     items.append(py::make_tuple(
                         name, itemValue(frame.frame()->getMetaDataItem(name.c_str()))));
                 return items;
             })
        .def("values",
             [](MetadataView& v) {
                 PyFrame& frame = v.target();
                 FrameLock lock(frame);
                 py::list values;
                 for (const std::string& name : metadataNames(frame.frame()))
                     values.append(itemValue(frame.frame()->getMetaDataItem(name.c_str())));
                 return values;
             })
        .def("__repr__", [](py::object self) {
            return "<qovaframekit.Metadata " +
                   std::string(py::repr(py::dict(self.attr("items")()))) + ">";
        });
    // Makes isinstance(view, Mapping) true. Registration adds no methods, so keys, items, values
    // and get have to be defined above.
    py::module_::import("collections.abc").attr("Mapping").attr("register")(m.attr("Metadata"));

    py::class_<PyFrame>(m, "Frame", R"doc(Frame(type, width, height, limiter=None)

A video frame: raw pixels in the layout its frame type names, a time
stamp and named metadata.

type: a name such as 'MONO12_PACKED' (any case), a hex string, or an int
code (kept as given, ignored bits included, in frame_type).
width, height: columns and rows, at least 1.
limiter: a MemoryLimiter the pixel buffer is charged to, or None.
Raises ValueError with the reason for an invalid type.

A Frame holds one reference to the library's frame and drops it when
collected (a frame from a FramePool then goes back to its pool). Calls on
one Frame from several threads are serialised by the Frame's lock.)doc")
        .def(py::init(&makeFrame), py::arg("type"), py::arg("width"), py::arg("height"),
             py::arg("limiter") = py::none())
        .def("copy_in", &copyIn, py::arg("buffer"),
             R"doc(copy_in(buffer)

Copies the frame's raw pixels from any C-contiguous buffer (bytes,
bytearray, memoryview, a NumPy array, an mmap of a dump). Its size must
equal data_size exactly, else ValueError. The pixel buffer is allocated on
the first copy, under the frame's memory limiter: MemoryError when the
limiter refuses it. Frames store the bytes as received; every conversion
happens in get(). Releases the GIL.)doc")
        .def("copy_region_in", &copyRegionIn, py::arg("buffer"), py::arg("source_width"),
             py::arg("source_height"), py::arg("left"), py::arg("top"),
             R"doc(copy_region_in(buffer, source_width, source_height, left, top)

Copies the frame-sized region at column `left` and image row `top`
(counted from the top of the picture) of a larger raw image in the
frame's own format and row order. The buffer must hold exactly
find_format(type).raw_size(source_width, source_height) bytes and the
region must lie inside the source, else ValueError.
MemoryError when the limiter refuses the pixel buffer. Releases the GIL.)doc")
        .def("get", &get, py::arg("color_space") = py::none(), py::arg("dtype") = py::none(),
             py::arg("bayer_alignment") = py::none(), kGetDoc)
        .def("preview", &previewArray,
             R"doc(preview() -> numpy.ndarray

The frame's bitmap preview as a top-down uint8 array: (height, width) for
monochrome frames (8-bit DIB), (height, width, 3) in R, G, B order for
color frames (16-bit 5-5-5 previews widened to 8 bits per channel).
ValueError when the frame holds no pixels, or when a Bayer frame stored
in 16-bit words holds a word above its bits (2**bits - 1), which its
preview cannot show. Releases the GIL.)doc")
        .def("save_bmp", &saveBmp, py::arg("path"),
             R"doc(save_bmp(path)

Writes the preview as a .bmp file: the library's bitmap header and
bottom-up rows, after a file header (and a gray palette for 8-bit
previews). ValueError as for preview(), before the file is opened.)doc")
        .def_property(
            "timestamp",
            [](PyFrame& f) {
                FrameLock lock(f);
                return f.frame()->getTimestamp();
            },
            [](PyFrame& f, double t) {
                FrameLock lock(f);
                f.frame()->setTimestamp(t);
            },
            "The time stamp (float); 0.0 until set.")
        .def_property_readonly(
            "frame_type",
            [](PyFrame& f) {
                FrameLock lock(f);
                // Shown as unsigned, so a code with its top bit set reads as a positive number,
                // like the hex form.
                return static_cast<std::uint32_t>(f.frame()->getFrameType());
            },
            "The frame type code as given to the constructor.")
        .def_property_readonly(
            "format",
            [](PyFrame& f) {
                FrameLock lock(f);
                // The reference policy leaves the record in the registry, so the Format object
                // stays usable after the frame is gone.
                return py::cast(&formatOf(f.frame()), py::return_value_policy::reference);
            },
            "The Format record of the frame type.")
        .def_property_readonly(
            "bits_per_sample",
            [](PyFrame& f) {
                FrameLock lock(f);
                return f.frame()->getBitsPerSample();
            },
            "Significant bits per sample.")
        .def_property_readonly(
            "color_space",
            [](PyFrame& f) {
                FrameLock lock(f);
                return colorSpaceName(f.frame()->getColorSpace());
            },
            "The frame's own color space: 'gray', 'rgb' or 'ycbcr'.")
        .def_property_readonly(
            "dims",
            [](PyFrame& f) {
                FrameLock lock(f);
                const FrameDims& d = *f.frame()->getDims();
                // The numbers are copied into the tuple before the lock ends, so nothing in the
                // result refers to the frame.
                return dimsClass(d.width, d.height, d.bands);
            },
            "Dims(width, height, bands): bands is 1 for gray, 3 for RGB and YCbCr.")
        .def_property_readonly(
            "data_size",
            [](PyFrame& f) {
                FrameLock lock(f);
                return f.frame()->getDataSize();
            },
            "Bytes of the raw pixel buffer, as copy_in expects them.")
        .def_property_readonly(
            "has_data",
            [](PyFrame& f) {
                FrameLock lock(f);
                return f.frame()->hasData();
            },
            "Whether the pixel buffer exists (after copy_in or copy_region_in).")
        .def_property_readonly(
            "metadata", [](py::object self) { return MetadataView{std::move(self)}; },
            "The frame's metadata as a mapping (see Metadata).")
        .def_property_readonly(
            "limiter", [](PyFrame& f) { return f.limiter(); },
            "The memory limiter the pixel buffer is charged to, or None.")
        .def("__repr__", [](PyFrame& f) {
            FrameLock lock(f);
            const FrameDims& d = *f.frame()->getDims();
            return "<qovaframekit.Frame " + std::string(formatOf(f.frame()).name) + " " +
                   std::to_string(d.width) + "x" + std::to_string(d.height) + ">";
        });

    py::class_<PyPool>(m, "FramePool", R"doc(FramePool(limiter=None)

A source of reusable frames, charged to `limiter`. Use it as a context
manager (or call close()). get_frame hands out a frame, reused when one
of the same type and size is free; a frame comes back to the pool when
its last Python reference goes, and is kept only while the reserver runs
and the frame has pixels. Frames outlive the pool: after close() they are
deleted on their last release. A reused frame keeps its old pixels,
time stamp and metadata until overwritten.)doc")
        .def(py::init([](py::object limiter) {
                 limiterOf(limiter);  // a type check
                 return std::make_unique<PyPool>(std::move(limiter));
             }),
             py::arg("limiter") = py::none())
        .def(
            "get_frame",
            [](PyPool& pool, const py::object& type, int width, int height) {
                // Asked first, so a closed pool is reported even when the other arguments are
                // wrong too.
                FramePool* open = pool.open();
                std::string reason;
                const FormatDescription* format = lookUpFormat(type, &reason);
                if (format == nullptr) throw py::value_error(reason);
                checkExtent(width, height);
                const std::int32_t code = factoryCode(type, *format);
                IFrame* frame =
                    open->getFrame(static_cast<frametypes::FRAMETYPE>(code), width, height);
                if (frame == nullptr)
                    throw py::value_error(refusedFrameReason(code, *format, width, height));
                // No setMemoryLimiter here, unlike in makeFrame, because the pool was created with
                // the limiter. The wrapper still stores the object so that it outlives a frame
                // that outlives the pool.
                return std::make_unique<PyFrame>(frame, pool.limiter());
            },
            py::arg("type"), py::arg("width"), py::arg("height"),
            "get_frame(type, width, height) -> Frame: a free frame of that kind or a new one.")
        .def(
            "start_reserver",
            [](PyPool& pool, std::uint64_t minimum, std::uint64_t maximum) {
                FramePool* open = pool.open();
                // Both counts may be equal, which asks for a fixed number of free frames.
                if (minimum > maximum) throw py::value_error("the minimum is above the maximum");
                translatingBRException([&] { open->startReserver(minimum, maximum); });
            },
            py::arg("minimum"), py::arg("maximum"),
            R"doc(start_reserver(minimum, maximum)

Starts the reserver thread, which keeps between `minimum` and `maximum`
free frames of the kind last returned. ValueError when minimum >
maximum (the reserver would make frames on one check and delete them on
the next); BRException (a RuntimeError) when the thread
cannot start.)doc")
        .def(
            "stop_reserver",
            [](PyPool& pool) {
                FramePool* open = pool.open();
                translatingBRException([&] { open->stopReserver(); });
            },
            "Stops the reserver and deletes the free frames; BRException when it cannot stop.")
        .def_property_readonly(
            "free_frame_count", [](PyPool& pool) { return pool.open()->getFreeFrameCount(); },
            "Frames ready for reuse.")
        .def("close", &PyPool::close,
             "Stops the reserver and disposes of the pool; frames in use stay valid.")
        .def_property_readonly("closed", &PyPool::closed)
        .def_property_readonly("limiter", &PyPool::limiter)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyPool& pool, const py::object&, const py::object&, const py::object&) {
            // Returns nothing, so an exception raised inside the with block is passed on after the
            // pool is closed.
            pool.close();
        });

    m.def(
        "_delivery_counts",
        [] {
            // Each counter is read on its own. While other threads deliver, the figures may be
            // from slightly different moments, so comparisons between them need a quiet module.
            py::dict d;
            d["allocated"] = counters.allocated.load();
            d["deallocated"] = counters.deallocated.load();
            d["arrays_freed"] = counters.arraysFreed.load();
            d["last_result"] = counters.lastResult.load();
            d["gil_held_in_allocate"] = counters.gilHeldInAllocate.load();
            return d;
        },
        "Counters of the delivery allocator, for tests.");
    // Lets a test pick the module's buffers out of a tracemalloc snapshot by their domain.
    m.attr("_TRACE_DOMAIN") = kTraceDomain;
}
