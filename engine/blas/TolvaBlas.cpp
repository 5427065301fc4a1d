/*
 * Checks the arguments of vector, matrix and tensor operations and passes the work to three
 * backends: matrixOps, vectorOps and extOps. Pointer forms take explicit lengths and refuse null
 * or mismatched arguments by throwing through refuse. Vector forms that write a vector size it
 * themselves. The row-wise tensor forms cut the data into rows and call the pointer forms for
 * each. The object keeps no state besides the backends, so calls do not depend on one another;
 * create is the way in and gives a null pointer if a backend is missing.
 */
#include "blas/TolvaBlas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "blas/BlasOpsFactory.h"
#include "blas/NonOptimizedVectorExtOps.h"
#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimInvalidParameterException;

namespace {

[[noreturn]] void refuse(const char* message) { throw QimInvalidParameterException(message); }

// Whether a walk of n steps of inc from the start of a vector of size elements stays in it.
bool walkFits(size_t n, int inc, size_t size) {
    // One step or none never applies the increment, so a single element only has to exist.
    if (n <= 1) {
        return n == 0 || size > 0;
    }
    if (inc < 0) {
        return false;  // a backward walk from the first element leaves the vector
    }
    // The last element touched is (n - 1) * inc, which must not exceed size - 1. Dividing instead
    // of multiplying avoids overflow: for n = 4 and size 7, an inc of 2 is allowed because 6 / 3 =
    // 2, and the walk ends at index 6.
    return static_cast<size_t>(inc) <= (size - 1) / (n - 1);
}

}  // namespace

// Takes the backends as they are; create has already rejected null ones, and the methods use them
// without looking again.
TolvaBlas::TolvaBlas(Passkey, std::shared_ptr<IBlasMatrixOps> m, std::shared_ptr<IBlasVectorOps> v,
                     std::shared_ptr<IVectorExtOps> e)
    : matrixOps(std::move(m)), vectorOps(std::move(v)), extOps(std::move(e)) {}

std::shared_ptr<TolvaBlas> TolvaBlas::create(const std::shared_ptr<IBlasMatrixOps>& m,
                                             const std::shared_ptr<IBlasVectorOps>& v,
                                             const std::shared_ptr<IVectorExtOps>& e) {
    // A missing backend is reported by a null result, not an exception, so callers must test what
    // they get.
    if (!m || !v || !e) {
        return nullptr;
    }
    return std::make_shared<TolvaBlas>(Passkey{}, m, v, e);
}

// The default backends pass through the same null check, so this form can return null as well.
std::shared_ptr<TolvaBlas> TolvaBlas::create() {
    return create(createBlasMatrixOps(), createBlasVectorOps(), std::make_shared<NonOptimizedVectorExtOps>());
}

// ---- Scalar and pointer forms ----

float TolvaBlas::torchRemainder(float a, float b) const {
    // The comparison also holds for -0.0f, so both zeros are refused.
    if (b == 0.0f) {
        refuse("TolvaBlas::torchRemainder: b == 0");
    }
    return extOps->torchRemainder(a, b);
}

float TolvaBlas::vectorMean(const std::vector<float>& x) const {
    // Refused because a mean over no elements would divide by a count of 0.
    if (x.empty()) {
        refuse("TolvaBlas::vectorMean: input vector is empty");
    }
    return extOps->vectorMean(x.data(), x.size());
}

void TolvaBlas::vectorSquare(const float* x, size_t n, float* out, size_t outLen) const {
    if (x == nullptr || out == nullptr) {
        refuse("TolvaBlas::vectorSquare: nullptr passed as argument");
    }
    // A longer output is accepted here, unlike in the other pointer forms; only the length n is
    // handed to the backend.
    if (outLen < n) {
        refuse("TolvaBlas::vectorSquare: output vector size is less than input");
    }
    vectorOps->blasVsSqr(x, n, out);
}

void TolvaBlas::vectorExponent(const float* x, size_t n, float* out, size_t outLen) const {
    // Null is refused even when n is 0. That is why the vector form of this operation skips empty
    // input instead of coming through here, as an empty vector's data() may be null.
    if (x == nullptr || out == nullptr) {
        refuse("TolvaBlas::vectorExponent: nullptr passed as argument");
    }
    if (outLen != n) {
        refuse("TolvaBlas::vectorExponent: output vector size is not equal to input");
    }
    extOps->vectorExponent(x, n, out);
}

void TolvaBlas::vectorMultScalar(const float* x, size_t n, float s, float* out, size_t outLen) const {
    if (x == nullptr || out == nullptr) {
        refuse("TolvaBlas::vectorMultScalar: nullptr passed as argument");
    }
    if (outLen != n) {
        refuse("TolvaBlas::vectorMultScalar: output vector size is not equal to input");
    }
    extOps->vectorMulScalar(x, n, s, out);
}

namespace {

// Shared by the pointer forms with two inputs. The output must match exactly, not merely be long
// enough, and each caller supplies its own messages so that the error names the operation.
template <typename T>
void checkBinary(const T* a, size_t na, const T* b, size_t nb, const T* out, size_t nOut, const char* nullMessage,
                 const char* sizeMessage) {
    if (a == nullptr || b == nullptr || out == nullptr) {
        refuse(nullMessage);
    }
    if (na != nb || na != nOut) {
        refuse(sizeMessage);
    }
}

}  // namespace

void TolvaBlas::vectorPlusVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const {
    checkBinary(a, na, b, nb, out, nOut, "TolvaBlas::vectorPlusVector: nullptr passed as argument",
                "TolvaBlas::vectorPlusVector: sizes of input vectors are not equal");
    vectorOps->blasVsAdd(na, a, b, out);
}

void TolvaBlas::vectorPlusVector(const std::complex<float>* a, size_t na, const std::complex<float>* b, size_t nb,
                                 std::complex<float>* out, size_t nOut) const {
    checkBinary(a, na, b, nb, out, nOut, "TolvaBlas::vectorPlusVector: nullptr passed as argument",
                "TolvaBlas::vectorPlusVector: sizes of input vectors are not equal");
    // Complex values go to extOps, while the float overload above uses vectorOps. A replacement
    // backend for one therefore leaves the other as it was.
    extOps->vectorPlusVector(a, na, b, out);
}

void TolvaBlas::vectorMinusVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const {
    checkBinary(a, na, b, nb, out, nOut, "TolvaBlas::vectorMinusVector: nullptr passed as argument",
                "TolvaBlas::vectorMinusVector: sizes of input vectors are not equal");
    vectorOps->blasVsSub(na, a, b, out);
}

void TolvaBlas::vectorMultVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const {
    checkBinary(a, na, b, nb, out, nOut, "TolvaBlas::vectorMultVector: nullptr passed as argument",
                "TolvaBlas::vectorMultVector: sizes of input vectors are not equal");
    vectorOps->blasVsMul(na, a, b, out);
}

void TolvaBlas::vectorDivVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const {
    checkBinary(a, na, b, nb, out, nOut, "TolvaBlas::vectorDivVector: nullptr passed as argument",
                "TolvaBlas::vectorDivVector: sizes of input vectors are not equal");
    vectorOps->blasVsDiv(na, a, b, out);
}

// The buffer lengths are unknown here, so the caller must make sure that n steps of incx and incy
// stay inside them. The overload taking vectors checks this itself.
void TolvaBlas::vectorDotProduct(size_t n, const float* x, int incx, const float* y, int incy, double* result) const {
    if (x == nullptr || y == nullptr || result == nullptr) {
        refuse("TolvaBlas::vectorDotProduct: nullptr passed as argument");
    }
    vectorOps->blasSdot(n, x, incx, y, incy, result);
}

void TolvaBlas::vectorDotProduct(const std::vector<float>& x, int incx, const std::vector<float>& y, int incy,
                                 double& result) const {
    // The walks must stay inside the vectors, whatever the increments.
    if (x.size() != y.size() || !walkFits(x.size(), incx, x.size()) || !walkFits(x.size(), incy, y.size())) {
        refuse("TolvaBlas::vectorDotProduct: sizes of input vectors are not equal");
    }
    vectorDotProduct(x.size(), x.data(), incx, y.data(), incy, &result);
}

void TolvaBlas::vectorMultiplyBySymmetricCoefficient(const float* x, size_t n, const float* z, size_t nz, float* out,
                                                     size_t nOut) const {
    if (x == nullptr || z == nullptr || out == nullptr) {
        refuse("TolvaBlas::vectorMultiplyBySymmetricCoefficient: nullptr passed as argument");
    }
    // z holds either one coefficient per element or a single one for all of them. For n = 4, nz
    // may be 4 or 1.
    if (nOut != n || (nz != n && nz != 1)) {
        refuse("TolvaBlas::vectorMultiplyBySymmetricCoefficient: incorrect vectors' size.");
    }
    // A single coefficient is passed by value. With n = 1 both readings of z agree, and this
    // branch is taken.
    if (nz == 1) {
        extOps->vectorMulBySymmetricCoefficient(x, n, z[0], out);
    } else {
        extOps->vectorMulBySymmetricCoefficient(x, n, z, out);
    }
}

// Computes op(A) * op(B), plus bias if one is given, on tightly packed row-major matrices. Row and
// column counts describe the matrices as stored, before any transposition. out must not overlap a
// or b, because the backend still reads them while writing out.
void TolvaBlas::matMul(const float* a, size_t rowsA, size_t colsA, bool transA, const float* b, size_t rowsB,
                       size_t colsB, bool transB, const float* bias, size_t rowsBias, size_t colsBias, float* out,
                       size_t rowsOut, size_t colsOut) const {
    if (rowsA == 0 || colsA == 0 || rowsB == 0 || colsB == 0) {
        refuse("TolvaBlas::matMul: matrices should not be empty.");
    }
    if (b == nullptr || out == nullptr || a == nullptr) {
        refuse("TolvaBlas::matMul: matrices' should be specified.");
    }
    // The sizes after transposition: op(A) is m by k and op(B) must be k by n. A stored as 2 by 3
    // with transA gives m = 3 and k = 2, so an untransposed B needs 2 rows.
    const size_t m = transA ? colsA : rowsA;
    const size_t k = transA ? rowsA : colsA;
    if ((transB ? colsB : rowsB) != k) {
        refuse("TolvaBlas::matMul: incorrect matrices' dimensions.");
    }
    const size_t n = transB ? rowsB : colsB;
    if (rowsOut != m || colsOut != n) {
        refuse("TolvaBlas::matMul: incorrect output matrix's dimensions.");
    }
    // With beta 0 the BLAS routines ignore what out held before, so it need not be initialised.
    // Without a bias, rowsBias and colsBias are not looked at.
    float beta = 0.0f;
    if (bias != nullptr) {
        if (rowsBias != rowsOut || colsBias != colsOut) {
            refuse("TolvaBlas::matMul: incorrect bias matrix's dimensions.");
        }
        // The BLAS routines add beta times the old output, so the bias is placed in out first and
        // beta 1 adds the product to it. If the caller passes the same buffer as bias and out, it
        // is already in place.
        beta = 1.0f;
        if (bias != out) {
            std::copy(bias, bias + rowsBias * colsBias, out);
        }
    }
    using Ops = IBlasMatrixOps;
    // The flag is the reverse of transB because a * op(B) equals the transpose of op(B) applied to
    // a. For a 1 by 2 and B stored as 2 by 3, Trans on B reads 2 values and writes 3. A 1 by 1
    // result also takes this path.
    if (m == 1) {
        // A single output row: the row vector a times op(B), as B's matrix-vector product.
        matrixOps->sgemv(Ops::RowMajor, transB ? Ops::NoTrans : Ops::Trans, rowsB, colsB, 1.0f, b, colsB, a, beta, out);
    } else if (n == 1) {
        // op(B) is a single column here. Since the matrices are packed, its k values are
        // contiguous whether B is stored as k by 1 or 1 by k, so b can be passed as a plain
        // vector.
        matrixOps->sgemv(Ops::RowMajor, transA ? Ops::Trans : Ops::NoTrans, rowsA, colsA, 1.0f, a, colsA, b, beta, out);
    } else {
        // The leading dimensions are the stored column counts, not those after transposition,
        // because they give the distance between rows in memory.
        matrixOps->sgemm(Ops::RowMajor, transA ? Ops::Trans : Ops::NoTrans, transB ? Ops::Trans : Ops::NoTrans, m, n, k,
                         1.0f, a, colsA, b, colsB, beta, out, colsOut);
    }
}

// ---- Tensor forms ----

void TolvaBlas::tensorElemWiseMult(const Tensor& a, const Tensor& b, Tensor& out) const {
    const ShapeType& sa = a.getShape();
    const ShapeType& sb = b.getShape();
    const bool aIsRow = sa.size() == 1;
    const bool bIsRow = sb.size() == 1;
    // Different shapes are allowed only if one operand is a single row that fits the other's last
    // dimension. {4, 3} with {3} passes in either order; two one-dimensional tensors of different
    // lengths fail the checks below.
    if (sa != sb) {
        if (!aIsRow && !bIsRow) {
            refuse(
                "TolvaBlas::tensorElemWiseMult: Wrong tensors' shape. Tensors must be the same shape or one of shape "
                "must be one dimensional and equal to other shape's row size.");
        }
        if (aIsRow && sa[0] != sb.back()) {
            refuse(
                "TolvaBlas::tensorElemWiseMult: Wrong tensor shape. First input dimensions must be equal to row size "
                "of second input.");
        }
        if (!aIsRow && sb[0] != sa.back()) {
            refuse(
                "TolvaBlas::tensorElemWiseMult: Wrong tensor's shape. Second input dimensions must be equal to row "
                "size of first input.");
        }
    }
    // Equal shapes make rowLength equal to total, so the loop runs once over everything. {4, 3}
    // with {3} takes four passes of 3 elements. When both are empty, total is 0 and the loop does
    // not start, so a step of 0 does no harm.
    const bool aIsLarger = sa == sb || !aIsRow;
    const Tensor& larger = aIsLarger ? a : b;
    const Tensor& row = aIsLarger ? b : a;
    const size_t total = larger.size();
    const size_t rowLength = row.size();
    // An output that is also an operand gets the product aside, so no operand is
    // overwritten while it is still read.
    Tensor aside;
    Tensor& result = (&out == &a || &out == &b) ? aside : out;
    // Gives the result the larger operand's shape whatever it had before. On an output that is
    // also the shorter operand this would change the row still to be read, another reason for
    // working aside.
    result.resize(larger.getShape());
    for (size_t offset = 0; offset < total; offset += rowLength) {
        vectorMultVector(larger.data().data() + offset, rowLength, row.data().data(), rowLength,
                         result.data().data() + offset, rowLength);
    }
    if (&result == &aside) {
        out = std::move(aside);
    }
}

// Computes each row of a times w plus b, element by element. w must be one-dimensional, while b
// only has to hold as many values as a has columns, whatever its shape.
void TolvaBlas::tensorElemWise2dMult1dPlusB(const Tensor& a, const Tensor& w, const Tensor& b, Tensor& out) const {
    const char* wrongShape = "TolvaBlas::tensorElemWise2dMult1dPlusB: Wrong tensor shape.";
    if (a.getShape().size() != 2 || w.getShape().size() != 1) {
        refuse(wrongShape);
    }
    const size_t cols = a.getShape()[1];
    if (w.size() != cols || b.size() != cols) {
        refuse("TolvaBlas::tensorElemWise2dMult1dPlusB: incorrect input dimensions.");
    }
    // out is reshaped only if it does not have two dimensions. A larger two-dimensional out keeps
    // its shape and the values after the first a.size(): with a {2, 3} and out {5, 3}, the first 6
    // values are written and 9 stay.
    if (out.getShape().size() != a.getShape().size()) {
        out.resize(a.getShape());
    }
    if (out.size() < a.size()) {
        refuse(wrongShape);  // every row of a is written into out
    }
    // Scratch space for the products. Copying out gives at least a.size() elements, and those used
    // are overwritten before they are read.
    Tensor products(out);
    const size_t total = a.size();
    for (size_t offset = 0; offset < total; offset += cols) {
        vectorMultVector(a.data().data() + offset, cols, w.data().data(), cols, products.data().data() + offset, cols);
        vectorPlusVector(products.data().data() + offset, cols, b.data().data(), cols, out.data().data() + offset, cols);
    }
}

void TolvaBlas::tensorElemWise2dDiv1d(const Tensor& a, const Tensor& d, Tensor& out) const {
    const char* wrongShape = "TolvaBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.";
    // d must hold one value per column of a: every row reads that many.
    if (a.getShape().size() != 2 || d.getShape().size() != 1 || d.size() != a.getShape()[1]) {
        refuse(wrongShape);
    }
    // As in tensorElemWise2dMult1dPlusB, an out that already has two dimensions keeps its shape
    // and needs at least a.size() elements. The rows are written one after another at a's width.
    if (out.getShape().size() != a.getShape().size()) {
        out.resize(a.getShape());
    }
    if (out.size() < a.size()) {
        refuse(wrongShape);
    }
    const size_t cols = a.getShape()[1];
    const size_t total = a.size();
    for (size_t offset = 0; offset < total; offset += cols) {
        vectorDivVector(a.data().data() + offset, cols, d.data().data(), cols, out.data().data() + offset, cols);
    }
}

// Works in place, handing the same buffer to the backend as input and output.
void TolvaBlas::tensorMultScalar(Tensor& t, float s) const {
    vectorMultScalar(t.data().data(), t.size(), s, t.data().data(), t.size());
}

void TolvaBlas::tensorPlusTensor(const Tensor& a, const Tensor& b, Tensor& out) const {
    // out must have the right shape beforehand and is not resized, unlike in tensorElemWiseMult.
    if (b.getShape() != a.getShape() || out.getShape() != a.getShape()) {
        refuse("TolvaBlas::tensorPlusTensor: incorrect input dimensions.");
    }
    vectorPlusVector(a.data().data(), a.size(), b.data().data(), b.size(), out.data().data(), out.size());
}

// ---- Vector forms ----

void TolvaBlas::vectorExponent(const std::vector<float>& x, std::vector<float>& out) const {
    // Passing the same vector as x and out is possible, since resizing to the current size moves
    // nothing. Empty input leaves out empty and does not reach the backend.
    out.resize(x.size());
    if (!x.empty()) {
        extOps->vectorExponent(x.data(), x.size(), out.data());
    }
}

void TolvaBlas::vectorAngle(const std::vector<std::complex<float>>& x, std::vector<float>& out) const {
    out.resize(x.size());
    if (!x.empty()) {
        extOps->vectorAngle(x.data(), x.size(), out.data());
    }
}

void TolvaBlas::vectorPlusScalar(const std::vector<float>& x, float s, std::vector<float>& out) const {
    out.resize(x.size());
    if (!x.empty()) {
        extOps->vectorPlusScalar(x.data(), x.size(), s, out.data());
    }
}

void TolvaBlas::vectorMultScalar(const std::vector<float>& x, float s, std::vector<float>& out) const {
    out.resize(x.size());
    if (!x.empty()) {
        extOps->vectorMulScalar(x.data(), x.size(), s, out.data());
    }
}

void TolvaBlas::vectorMultiplyBySymmetricCoefficient(const std::vector<float>& x, const std::vector<float>& z,
                                                     std::vector<float>& out) const {
    // Sizing out first means that the pointer form's output check holds; the rule for z's size is
    // still checked there. If z is refused, out has already been resized.
    out.resize(x.size());
    vectorMultiplyBySymmetricCoefficient(x.data(), x.size(), z.data(), z.size(), out.data(), out.size());
}

void TolvaBlas::affectVectorBySigmoid(const std::vector<float>& x, std::vector<float>& out) const {
    // Unlike vectorExponent and vectorPlusScalar, the three activation functions treat empty input
    // as an error, and they raise it before out is touched.
    if (x.empty()) {
        refuse("TolvaBlas::affectVectorBySigmoid: empty vector.");
    }
    out.resize(x.size());
    extOps->affectVectorBySigmoid(x.data(), x.size(), out.data());
}

void TolvaBlas::affectVectorByTanh(const std::vector<float>& x, std::vector<float>& out) const {
    if (x.empty()) {
        refuse("TolvaBlas::affectVectorByTanh: empty vector.");
    }
    out.resize(x.size());
    extOps->affectVectorByTanh(x.data(), x.size(), out.data());
}

void TolvaBlas::affectVectorByRelu(const std::vector<float>& x, std::vector<float>& out) const {
    if (x.empty()) {
        refuse("TolvaBlas::affectVectorByRelu: empty vector.");
    }
    out.resize(x.size());
    extOps->affectVectorByRelu(x.data(), x.size(), out.data());
}

void TolvaBlas::vectorMinusVector(const std::vector<float>& a, const std::vector<float>& b,
                                  std::vector<float>& out) const {
    out.resize(a.size());
    // An empty a ends the call before b is looked at, so b's length does not matter then.
    // Otherwise a mismatch throws after out has been resized. The other two-input forms that take
    // vectors and begin with this resize follow the same order.
    if (a.empty()) {
        return;
    }
    if (b.size() != a.size()) {
        refuse("TolvaBlas::vectorMinusVector: sizes of input vectors are not equal");
    }
    vectorOps->blasVsSub(a.size(), a.data(), b.data(), out.data());
}

void TolvaBlas::vectorMultVector(const std::vector<float>& a, const std::vector<float>& b,
                                 std::vector<float>& out) const {
    out.resize(a.size());
    if (a.empty()) {
        return;
    }
    if (b.size() != a.size()) {
        refuse("TolvaBlas::vectorMultVector: sizes of input vectors are not equal");
    }
    vectorOps->blasVsMul(a.size(), a.data(), b.data(), out.data());
}

void TolvaBlas::vectorPlusVector(const std::vector<float>& a, const std::vector<float>& b,
                                 std::vector<float>& out) const {
    out.resize(a.size());
    if (a.empty()) {
        return;
    }
    if (b.size() != a.size()) {
        refuse("TolvaBlas::vectorPlusVector: sizes of input vectors are not equal");
    }
    vectorOps->blasVsAdd(a.size(), a.data(), b.data(), out.data());
}

float TolvaBlas::vectorRMS(const std::vector<float>& x) const {
    // The squares are only a by-product here; callers that want them, or want to reuse the storage
    // between calls, use the overload below.
    std::vector<float> squares;
    return vectorRMS(x, squares);
}

// Leaves the squared elements in squares. That must be a different vector from x, because it is
// filled with zeros before x is read.
float TolvaBlas::vectorRMS(const std::vector<float>& x, std::vector<float>& squares) const {
    if (x.empty()) {
        refuse("TolvaBlas::vectorRMS: input vector is empty");
    }
    squares.assign(x.size(), 0.0f);
    vectorSquare(x.data(), x.size(), squares.data(), squares.size());
    const float mean = vectorMean(squares);
    // The small constant keeps the result above zero, so all-zero input gives 1e-6 and the value
    // can serve as a divisor. For 3 and 4 the squares are 9 and 16, their mean is 12.5 and the
    // result is about 3.5355.
    return std::sqrt(mean) + 1e-6f;
}

void TolvaBlas::affectV1ByReluAddV2(const std::vector<float>& a, const std::vector<float>& b,
                                    std::vector<float>& out) const {
    if (a.size() != b.size()) {
        refuse("TolvaBlas::affectV1ByReluAddV2: incorrect vectors' size.");
    }
    // The sizes are known to be equal by now, so testing a covers b as well.
    if (a.empty()) {
        refuse("TolvaBlas::affectV1ByReluAddV2: vectors should not be empty.");
    }
    out.resize(a.size());
    extOps->affectVecAByReluAddVecB(a.data(), a.size(), b.data(), out.data());
}

void TolvaBlas::vectorSymmetricSumWithCoefficient(const std::vector<float>& a, const std::vector<float>& z,
                                                  const std::vector<float>& b, std::vector<float>& out) const {
    // As in vectorMultiplyBySymmetricCoefficient, z is one coefficient for all elements or one for
    // each. Here the sizes are checked before out is resized, so a refused call leaves out
    // unchanged.
    const bool oneCoefficient = z.size() == 1;
    if (a.size() != b.size() || (!oneCoefficient && z.size() != a.size())) {
        refuse("TolvaBlas::vectorSymmetricSumWithCoefficient: incorrect vectors' size.");
    }
    out.resize(a.size());
    if (oneCoefficient) {
        extOps->vectorSymmetricSumWithCoefficient(a.data(), a.size(), z[0], b.data(), out.data());
    } else {
        extOps->vectorSymmetricSumWithCoefficient(a.data(), a.size(), z.data(), b.data(), out.data());
    }
}

void TolvaBlas::vectorMultVector(const std::vector<std::complex<float>>& a, const std::vector<float>& b,
                                 std::vector<std::complex<float>>& out) const {
    out.resize(a.size());
    if (a.empty()) {
        return;
    }
    if (b.size() != a.size()) {
        refuse("TolvaBlas::vectorMultVector: sizes of input vectors are not equal");
    }
    // Multiplies complex elements by real factors, so the result is complex and out has the
    // element type of a, not of b.
    extOps->vectorMulVector(a.data(), a.size(), b.data(), out.data());
}

void TolvaBlas::vectorPlusVector(const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b,
                                 std::vector<std::complex<float>>& out) const {
    out.resize(a.size());
    if (a.empty()) {
        return;
    }
    if (b.size() != a.size()) {
        refuse("TolvaBlas::vectorPlusVector: sizes of input vectors are not equal");
    }
    // Uses the same backend call as the complex pointer form, but reaches it directly because the
    // sizes have been checked above.
    extOps->vectorPlusVector(a.data(), a.size(), b.data(), out.data());
}

}  // namespace TOLVA::BLAS
