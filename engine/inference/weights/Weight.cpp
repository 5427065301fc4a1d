/*
 * Parses a byte stream into the map that Weight is, one record at a time: a length-prefixed name,
 * a type code, then a value whose layout the code selects. Weight::read loops over the records,
 * readRecord picks the reader for the type, and readAndStore puts a value in the map only once it
 * is complete. The small readers report a Field and leave the stream at its end only when the data
 * ran out. That end state is how read tells a cut-off last record, which it accepts, from a
 * corrupted stream, which empties the map.
 */
#include "inference/weights/Weight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/QimException.h"

namespace TOLVA::INFER {

// readPod and readFloatArray copy stream bytes straight into integers and floats with no byte
// swapping, so the host's byte order must match the data's.
static_assert(std::endian::native == std::endian::little, "weight records are read as little-endian memory");

namespace {

constexpr char version[] = "Version";

using Stream = Utils::SerializerSstream;
using Containers::Any;
using Containers::Matrix;

// Outcome of reading one field: read, cut short by the end of the data (the stream
// is then at its end), impossible (a negative size; the stream stays good), or read
// but holding a float that is not finite (no network computes with one).
enum class Field { Ok, End, Corrupt, NotFinite };

// in_avail can be negative once nothing is left to read, and a plain cast would turn that into a
// huge count, so such results become 0.
uint64_t remaining(Stream& s) {
    const std::streamsize n = s.rdbuf()->in_avail();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// Gives the stream the state a short read would have left, without reading anything. Weight::read
// tests eof() after a failed record, so a size found too large beforehand must look the same as
// data that ran out during a read.
Field atEnd(Stream& s) {
    s.setstate(std::ios::eofbit | std::ios::failbit);
    return Field::End;
}

// A read that gets fewer than sizeof(T) bytes sets both eofbit and failbit, which is why End goes
// with a stream at its end. Taking exactly the last bytes leaves the stream good.
template <typename T>
Field readPod(Stream& s, T& value) {
    s.read(reinterpret_cast<char*>(&value), sizeof(T));
    return s ? Field::Ok : Field::End;
}

// The four bytes are consumed even when the value is NaN or infinite, so the stream stays good and
// the caller sees NotFinite rather than End.
Field readFiniteFloat(Stream& s, float& value) {
    const Field f = readPod(s, value);
    return f == Field::Ok && !std::isfinite(value) ? Field::NotFinite : f;
}

// A count whose elements take at least minBytes each. Counts that cannot fit in the
// bytes left mean the data ends inside the value; nothing is allocated for them.
Field readCount(Stream& s, uint64_t minBytes, uint64_t& count) {
    int32_t n = 0;
    if (readPod(s, n) != Field::Ok) return Field::End;
    if (n < 0) return Field::Corrupt;
    count = static_cast<uint64_t>(n);
    // Dividing the bytes left avoids the overflow that multiplying the count could cause. With 10
    // bytes left and 4 bytes per element, 10 / 4 is 2, so a count of 3 is taken as cut short.
    if (minBytes > 0 && count > remaining(s) / minBytes) return atEnd(s);
    return Field::Ok;
}

// The count is checked against the bytes left before the resize, so a huge count from the data
// allocates nothing. The finite test runs after the whole array is read, and a count of 0 gives an
// empty array and Ok.
Field readFloatArray(Stream& s, uint64_t count, std::vector<float>& out) {
    if (count > remaining(s) / sizeof(float)) return atEnd(s);
    out.resize(count);
    s.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(float)));
    if (!s) return Field::End;
    return std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }) ? Field::Ok
                                                                                          : Field::NotFinite;
}

Field readString(Stream& s, std::string& out) {
    uint64_t n = 0;
    if (const Field f = readCount(s, 1, n); f != Field::Ok) return f;
    out.resize(n);
    s.read(out.data(), static_cast<std::streamsize>(n));
    return s ? Field::Ok : Field::End;
}

Field readFloats(Stream& s, std::vector<float>& out) {
    uint64_t n = 0;
    if (const Field f = readCount(s, sizeof(float), n); f != Field::Ok) return f;
    return readFloatArray(s, n, out);
}

// A matrix is two 32-bit sizes followed by rows * cols floats. If either size is 0, no floats are
// read and the matrix is empty; a negative one is Corrupt, even when the other is 0.
Field readMatrix(Stream& s, Matrix& out) {
    int32_t rows = 0;
    int32_t cols = 0;
    if (readPod(s, rows) != Field::Ok || readPod(s, cols) != Field::Ok) return Field::End;
    if (rows < 0 || cols < 0) return Field::Corrupt;
    // Both factors are below 2^31, so the product cannot overflow 64 bits.
    const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    std::vector<float> values;
    if (const Field f = readFloatArray(s, count, values); f != Field::Ok) return f;
    out = Matrix(static_cast<size_t>(rows), static_cast<size_t>(cols), std::move(values));
    return Field::Ok;
}

// A tensor is a 32-bit rank, one 64-bit extent per dimension, then the floats. The count starts at
// 1 and is multiplied by each extent: extents 2 and 3 give 1, 2, 6, so 24 bytes of floats follow.
// A rank of 0 leaves the count at 1, so one float is read.
Field readTensor(Stream& s, BLAS::Tensor& out) {
    uint64_t rank = 0;
    if (const Field f = readCount(s, sizeof(uint64_t), rank); f != Field::Ok) return f;
    BLAS::ShapeType shape(rank);
    uint64_t count = 1;
    for (auto& extent : shape) {
        uint64_t d = 0;
        if (readPod(s, d) != Field::Ok) return Field::End;
        extent = static_cast<size_t>(d);
        // An overflowing product would wrap to a small count and pass the size check in
        // readFloatArray, so it is treated as a value cut short by the end of the data.
        if (__builtin_mul_overflow(count, d, &count)) return atEnd(s);
    }
    std::vector<float> values;
    if (const Field f = readFloatArray(s, count, values); f != Field::Ok) return f;
    out = BLAS::Tensor(std::move(values), shape);
    return Field::Ok;
}

// N values read one after another by readOne; each takes at least minBytes.
template <typename T, typename ReadOne>
Field readList(Stream& s, uint64_t minBytes, std::vector<T>& out, ReadOne&& readOne) {
    uint64_t n = 0;
    if (const Field f = readCount(s, minBytes, n); f != Field::Ok) return f;
    // readCount has already limited n to the bytes left divided by minBytes, which bounds this
    // reservation. The first element that fails ends the whole list with that element's outcome.
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        T value;
        if (const Field f = readOne(s, value); f != Field::Ok) return f;
        out.push_back(std::move(value));
    }
    return Field::Ok;
}

template <typename T, typename ReadFn>
Field readAndStore(Weight& weight, const std::string& name, Stream& s, ReadFn&& readFn) {
    // The value is read into its own object first, so a failing record adds nothing to the map.
    auto value = std::make_shared<T>();
    if (const Field f = readFn(s, *value); f != Field::Ok) return f;
    // The first record of a name wins; later ones are read over.
    weight.emplace(name, std::make_shared<Any<T>>(std::move(value)));
    return Field::Ok;
}

// The type code alone decides how many bytes follow, as a record carries no length of its own. An
// unknown code therefore cannot be skipped to reach the next record, and it is Corrupt.
Field readRecord(Weight& weight, const std::string& name, int type, Stream& stream) {
    switch (type) {
        case 0:
            return readAndStore<float>(weight, name, stream, readFiniteFloat);
        case 1:
            return readAndStore<int>(weight, name, stream, readPod<int>);
        case 2:
            return readAndStore<std::string>(weight, name, stream, readString);
        case 3:
            return readAndStore<std::vector<float>>(weight, name, stream, readFloats);
        case 4:
            return readAndStore<Matrix>(weight, name, stream, readMatrix);
        case 5:
            return readAndStore<std::vector<std::vector<float>>>(weight, name, stream, [](Stream& s, auto& out) {
                // The minimum sizes in the list cases are those of an empty element: 4 bytes for
                // the count of a float array or the rank of a tensor, 8 for the two sizes of a
                // matrix.
                return readList(s, sizeof(int32_t), out, readFloats);
            });
        case 6:
            return readAndStore<std::vector<Matrix>>(weight, name, stream, [](Stream& s, auto& out) {
                return readList(s, 2 * sizeof(int32_t), out, readMatrix);
            });
        case 7:
            return readAndStore<BLAS::Tensor>(weight, name, stream, readTensor);
        case 8:
            return readAndStore<std::vector<BLAS::Tensor>>(weight, name, stream, [](Stream& s, auto& out) {
                return readList(s, sizeof(int32_t), out, readTensor);
            });
        default:
            return Field::Corrupt;
    }
}

}  // namespace

bool Weight::readValue(const std::string& name, int type, Utils::SerializerSstream& stream) {
    return readRecord(*this, name, type, stream) == Field::Ok;
}

// The map is not emptied at the start, so entries already present win over records of the same
// name, while a failure clears those too. A size of 0 reads no records and returns true.
bool Weight::read(const std::vector<uint8_t>& data, int size) {
    errorMessage.clear();
    const std::size_t length = size < 0 ? data.size() : static_cast<std::size_t>(size);
    if (length > data.size()) {
        throw std::out_of_range("Weight::read: size exceeds the data");
    }
    Stream stream(std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)),
                  std::ios::in | std::ios::binary);
    const auto corrupted = [this] {
        clear();
        errorMessage = kCorruptedWeightMessage;
        return false;
    };
    while (true) {
        std::string name;
        const Field nameField = readString(stream, name);
        if (nameField == Field::Corrupt) return corrupted();
        if (nameField == Field::End) return true;  // the data ends in this record
        // Each empty name still uses up the four bytes of its length, so the loop moves forward:
        // eight zero bytes are read as two empty names.
        if (name.empty()) continue;                 // no type code follows an empty name
        int32_t type = 0;
        if (readPod(stream, type) != Field::Ok) return true;
        const Field f = readRecord(*this, name, type, stream);
        // This outcome needs its own test before the one below, because the stream is still good
        // here and the record would otherwise be reported as corrupted without its name.
        if (f == Field::NotFinite) {
            clear();
            errorMessage = "The record \"" + name + "\" holds a value that is not finite.";
            return false;
        }
        if (f != Field::Ok) {
            if (stream.eof()) return true;
            return corrupted();
        }
        if (stream.eof()) return true;
    }
}

std::string Weight::getWeightVersion() const {
    const auto it = find(version);
    if (it != end()) {
        // A "Version" record stored with a type other than string fails this cast and is reported
        // like an absent one.
        const auto* text = dynamic_cast<const Any<std::string>*>(it->second.get());
        if (text != nullptr && text->get()) {
            return *text->get();
        }
    }
    // A fixed source position (file "weight", line 267) names the weight module in the report.
    throw COMMON::QimException("there are no Weight version in Weight ", "weight", 267, "getWeightVersion");
}

// A blob cut short still gives a weight, holding the records that were complete. A float that is
// not finite also gives null, and the error message is lost with the discarded object.
std::unique_ptr<Weight> createWeightFromModelBlob(const std::vector<uint8_t>& blob) {
    auto weight = std::make_unique<Weight>();
    if (!weight->read(blob, -1)) {
        return nullptr;
    }
    return weight;
}

}  // namespace TOLVA::INFER
