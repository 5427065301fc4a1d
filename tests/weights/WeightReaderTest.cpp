/*
 * Checks how a stream of named, typed records becomes a Weight, and how values are then looked up
 * by name and type. Bytes come from hand-written hex or from WeightWriter and go through
 * createWeightFromModelBlob or Weight::read. The tests keep three outcomes apart: data that ends
 * early keeps the complete records before the cut, a corrupt or non-finite record refuses the
 * whole stream and leaves the Weight empty, and a shape the value types cannot hold throws.
 * Changing the reader must not turn one outcome into another.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "common/QimException.h"
#include "inference/weights/Weight.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"

using TOLVA::BLAS::Tensor;
using TOLVA::Containers::Matrix;
using TOLVA::INFER::createWeightFromModelBlob;
using TOLVA::INFER::Weight;
using tolva_tools::bytesFromHex;
using tolva_tools::WeightWriter;

namespace {

// Spaces are layout only and are removed before conversion, so the cases can group bytes by field
// and strings can be joined without a separator.
std::vector<uint8_t> hex(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return bytesFromHex(text);
}

// Compares which records survived, not their values or their order in the stream.
std::set<std::string> names(const Weight& w) {
    std::set<std::string> out;
    for (const auto& [name, value] : w) out.insert(name);
    return out;
}

// A complete record placed after a corrupt one must not be read.
const std::string kVersionRecord = "07000000 56657273696f6e 02000000 05000000 302e302e36";

}  // namespace

// The bytes are spelled out by hand, so an error shared by WeightWriter and the reader cannot
// cancel out here. A record is a four-byte name length, the name, a four-byte type code and the
// payload. Tensor dimensions take eight bytes each, while matrix rows and columns take four.
TEST(WeightReader, OneHandWrittenRecordPerTypeCode) {
    const auto w = createWeightFromModelBlob(hex(
        "01000000 66 00000000 0000c03f"                                                    // f: float 1.5
        "01000000 69 01000000 feffffff"                                                    // i: int -2
        "01000000 73 02000000 02000000 6162"                                               // s: "ab"
        "01000000 76 03000000 02000000 0000803f 00000040"                                  // v: {1, 2}
        "01000000 6d 04000000 02000000 01000000 00004040 00008040"                         // m: 2x1 {3, 4}
        "01000000 77 05000000 02000000 01000000 0000a040 00000000"                         // w: {{5}, {}}
        "01000000 6e 06000000 01000000 01000000 01000000 0000c040"                         // n: {1x1 {6}}
        "01000000 74 07000000 02000000 0100000000000000 0200000000000000 0000e040 00000041"  // t: 1x2 {7, 8}
        "01000000 75 08000000 01000000 01000000 0100000000000000 00001041"                 // u: {[1] {9}}
        + kVersionRecord));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getReference<float>("f"), 1.5f);
    EXPECT_EQ(w->getReference<int>("i"), -2);
    EXPECT_EQ(w->getReference<std::string>("s"), "ab");
    EXPECT_EQ(w->getReference<std::vector<float>>("v"), (std::vector<float>{1, 2}));
    const auto& m = w->getReference<Matrix>("m");
    // Rows come before columns in the record; a 2x1 shape shows a swap that a square one would
    // hide.
    EXPECT_EQ(m.rowSize(), 2u);
    EXPECT_EQ(m.colSize(), 1u);
    EXPECT_EQ(m.vector(), (std::vector<float>{3, 4}));
    EXPECT_EQ(w->getReference<std::vector<std::vector<float>>>("w"), (std::vector<std::vector<float>>{{5}, {}}));
    const auto& n = w->getReference<std::vector<Matrix>>("n");
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].vector(), std::vector<float>{6});
    const auto& t = w->getReference<Tensor>("t");
    EXPECT_EQ(t.getShape(), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(t.data(), (std::vector<float>{7, 8}));
    const auto& u = w->getReference<std::vector<Tensor>>("u");
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].data(), std::vector<float>{9});
    // The version is the last record, so finding it shows that the nine before it were consumed to
    // their exact length.
    EXPECT_EQ(w->getWeightVersion(), "0.0.6");
    EXPECT_TRUE(w->getErrorMessage().empty());
}

// Cuts one stream at every byte offset, from empty to complete. A record is expected once its end
// offset is within the prefix, so a cut exactly at the end keeps it and one byte less drops it. A
// cut inside a record still yields a Weight, not a refusal.
TEST(WeightReader, EveryPrefixKeepsExactlyTheCompleteRecords) {
    WeightWriter writer;
    std::vector<std::pair<std::size_t, std::string>> ends;  // end offset of each record
    const auto add = [&](const std::string& name, auto&& fn) {
        fn(writer);
        ends.emplace_back(writer.bytes().size(), name);
    };
    add("Version", [](auto& w) { w.addString("Version", "0.0.6"); });
    add("f", [](auto& w) { w.addFloat("f", 0.25f); });
    add("i", [](auto& w) { w.addInt("i", 7); });
    add("v", [](auto& w) { w.addFloats("v", {1, 2, 3}); });
    add("m", [](auto& w) { w.addMatrix("m", {2, 2, {1, 2, 3, 4}}); });
    // Not entered in ends: the nameless record takes up bytes but must add no name, and the
    // records behind it must still be read.
    writer.addEmptyName();
    add("w", [](auto& w) { w.addFloatVectors("w", {{1}, {2, 3}}); });
    add("n", [](auto& w) { w.addMatrices("n", {{1, 2, {1, 2}}, {2, 1, {3, 4}}}); });
    add("t", [](auto& w) { w.addTensor("t", {{3, 4}, std::vector<float>(12, 1.0f)}); });
    add("u", [](auto& w) { w.addTensors("u", {{{2}, {1, 2}}, {{1, 1, 1}, {3}}}); });
    const auto& all = writer.bytes();
    for (std::size_t len = 0; len <= all.size(); ++len) {
        SCOPED_TRACE(len);
        const auto w = createWeightFromModelBlob(std::vector<uint8_t>(all.begin(), all.begin() + len));
        ASSERT_TRUE(w);
        std::set<std::string> expected;
        for (const auto& [end, name] : ends) {
            if (end <= len) expected.insert(name);
        }
        EXPECT_EQ(names(*w), expected);
    }
}

TEST(WeightReader, TensorRecordTakes68BytesAfterItsTypeCode) {
    const auto bytes = WeightWriter().addTensor("t", {{3, 4}, std::vector<float>(12, 2.0f)}).bytes();
    // The 68 bytes are 4 for the rank, 2 x 8 for the dimensions and 12 x 4 for the floats. Before
    // them stand the name length (4), the one-letter name (1) and the type code (4).
    EXPECT_EQ(bytes.size(), 4u + 1u + 4u + 68u);
}

// Negative sizes and unknown type codes are corruption, not early ends of the data. The corrupt
// record stands between two good ones, and even the good one already read must be gone afterwards.
TEST(WeightReader, CorruptedStreams) {
    const std::string cases[] = {
        "ffffffff 41",                              // negative name length
        "01000000 61 09000000 00000000",            // type code 9
        "01000000 61 ffffffff 00000000",            // type code -1
        "01000000 61 02000000 feffffff 6162",       // negative string length
        "01000000 61 03000000 ffffffff",            // negative float count
        "01000000 61 04000000 ffffffff 01000000",   // negative rows
        "01000000 61 04000000 01000000 ffffffff",   // negative columns
        "01000000 61 05000000 ffffffff",            // negative list count
        "01000000 61 05000000 01000000 ffffffff",   // negative inner count
        "01000000 61 06000000 01000000 ffffffff 00000000",  // negative rows inside a list
        "01000000 61 07000000 ffffffff",            // negative rank
        "01000000 61 08000000 feffffff",            // negative tensor count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        Weight w;
        EXPECT_FALSE(w.read(hex(kVersionRecord + c + kVersionRecord), -1));
        EXPECT_TRUE(w.empty());
        EXPECT_EQ(w.getErrorMessage(), "Corrupted weight file!");
        // The factory reports the refusal by returning nothing usable, without throwing.
        EXPECT_FALSE(createWeightFromModelBlob(hex(c)));
    }
}

// No network computes with a value that is not finite: a float record of any type
// holding one refuses the stream, naming the record; the largest finite floats pass.
TEST(WeightReader, ValuesThatAreNotFiniteRefuseTheStream) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In the records with several values the bad one stands behind a finite one, except in the
    // single tensor, so checking just the first value or the first list element would not pass.
    const std::vector<WeightWriter> refused = {
        std::move(WeightWriter().addFloat("x", nan)),
        std::move(WeightWriter().addFloats("x", {1.0f, -inf})),
        std::move(WeightWriter().addMatrix("x", {1, 2, {0.0f, nan}})),
        std::move(WeightWriter().addFloatVectors("x", {{1.0f}, {inf}})),
        std::move(WeightWriter().addMatrices("x", {{1, 1, {1.0f}}, {1, 1, {nan}}})),
        std::move(WeightWriter().addTensor("x", {{2}, {inf, 0.0f}})),
        std::move(WeightWriter().addTensors("x", {{{1}, {0.0f}}, {{1}, {nan}}})),
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        Weight w;
        EXPECT_FALSE(w.read(refused[i].bytes(), -1));
        EXPECT_TRUE(w.empty());
        EXPECT_EQ(w.getErrorMessage(), "The record \"x\" holds a value that is not finite.");
    }
    // The bound is finiteness, not size: values right at the float limits are still accepted.
    const float largest = std::numeric_limits<float>::max();
    EXPECT_TRUE(createWeightFromModelBlob(WeightWriter().addFloats("x", {largest, -largest, 3e38f}).bytes()));
}

TEST(WeightReader, HostileSizesEndTheDataWithoutAllocating) {
    // Each claims far more than the bytes that remain: the record is dropped and the
    // records before it are kept. Under the sanitizers a huge allocation would abort.
    const std::string cases[] = {
        "ffffff7f 41",                                                 // name length
        "01000000 61 02000000 ffffff7f 6162",                          // string length
        "01000000 61 03000000 ffffff7f 00000000",                      // float count
        "01000000 61 04000000 ffffff7f ffffff7f 00000000",             // rows x columns
        "01000000 61 05000000 ffffff7f 00000000",                      // list count
        "01000000 61 06000000 ffffff7f 00000000 00000000",             // matrix count
        "01000000 61 07000000 ffffff7f 0100000000000000",              // rank
        "01000000 61 07000000 01000000 ffffffffffffffff 00000000",     // one huge dimension
        "01000000 61 07000000 02000000 0000000000000080 0400000000000000",  // product overflows
        "01000000 61 08000000 ffffff7f 01000000",                      // tensor count
    };
    // The sizes are positive, so a sign check does not stop them: ffffff7f is 2147483647. In the
    // overflow case the dimensions are 2^63 and 4, whose product wraps to 0 in 64 bits and would
    // seem to fit the remaining bytes. Sizes therefore have to be compared with what remains
    // before they are multiplied or allocated.
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        const auto w = createWeightFromModelBlob(hex(kVersionRecord + c));
        ASSERT_TRUE(w);
        EXPECT_EQ(names(*w), std::set<std::string>{"Version"});
    }
}

// The first record wins even when the second has another type. The duplicate's payload must still
// be stepped over, or the record named after would be read from the wrong offset.
TEST(WeightReader, DuplicateNamesKeepTheFirstAndReadOn) {
    const auto w = createWeightFromModelBlob(WeightWriter()
                                                 .addFloats("WeightGRU", {1})
                                                 .addMatrix("WeightGRU", {1, 1, {2}})
                                                 .addEmptyName()
                                                 .addInt("after", 3)
                                                 .bytes());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getReference<std::vector<float>>("WeightGRU"), std::vector<float>{1});
    EXPECT_EQ(w->getReference<int>("after"), 3);
}

TEST(WeightReader, ShortAndEmptyStreams) {
    // Up to three bytes cannot hold even the four-byte name length, so the result is an empty
    // Weight and not a refusal.
    for (std::size_t n = 0; n <= 3; ++n) {
        const auto w = createWeightFromModelBlob(std::vector<uint8_t>(n, 0x01));
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->empty());
    }
    Weight partial;
    const auto bytes = WeightWriter().addInt("a", 1).addInt("b", 2).bytes();
    // An int record with a one-letter name takes 4 + 1 + 4 + 4 = 13 bytes, so the limit falls
    // exactly between the two records.
    EXPECT_TRUE(partial.read(bytes, 13));  // only the first record
    EXPECT_EQ(names(partial), std::set<std::string>{"a"});
    Weight tooLong;
    // A limit beyond the buffer is a caller's error and throws, unlike data that ends early.
    EXPECT_THROW(tooLong.read(bytes, static_cast<int>(bytes.size()) + 1), std::out_of_range);
}

TEST(WeightReader, ShapesTheValueTypesRefuseFailTheRead) {
    // A zero-row matrix with columns and a rank-0 tensor are well-formed records the
    // value types cannot hold; their own errors propagate.
    EXPECT_THROW(createWeightFromModelBlob(WeightWriter().addMatrix("m", {0, 3, {}}).bytes()),
                 TOLVA::COMMON::QimException);
    // The product of no dimensions is 1, so one value matches the rank-0 shape and the record
    // itself is consistent.
    EXPECT_THROW(createWeightFromModelBlob(WeightWriter().addTensor("t", {{}, {1}}).bytes()),
                 TOLVA::COMMON::QimException);
}

// The version must be a string: a float stored under that name counts as no version at all.
TEST(WeightLookup, VersionAndTypedReferences) {
    const auto w = createWeightFromModelBlob(
        WeightWriter().addFloat("Version", 1.0f).addFloats("v", {1}).addString("s", "x").bytes());
    ASSERT_TRUE(w);
    try {
        w->getWeightVersion();
        FAIL();
    } catch (const TOLVA::COMMON::QimException& e) {
        // The whole text is compared, including the number after the file name and the trailing
        // space, so rewording the exception breaks this test.
        EXPECT_STREQ(e.what(),
                     "QIM exception was thrown in file weight:267\nFunction: getWeightVersion\n"
                     "Message: there are no Weight version in Weight ");
    }
    EXPECT_THROW(Weight().getWeightVersion(), TOLVA::COMMON::QimException);
    // A name held with another type and a name that is absent give the same error: v exists, but
    // as a float vector, not a Matrix.
    for (const std::string key : {"v", "missing"}) {
        try {
            w->getReference<Matrix>(key);
            FAIL();
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), "ERROR DATA With Key: " + key + "doesn't exists");
        }
    }
    EXPECT_THROW(w->getReference<std::vector<float>>("s"), std::logic_error);
    // The failed lookup just before leaves the stored string readable under its own type.
    EXPECT_EQ(w->getReference<std::string>("s"), "x");
}
