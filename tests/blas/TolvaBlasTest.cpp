/*
 * Pins down the behaviour of the TolvaBlas facade and its back-ends at the edges and on small
 * hand-worked inputs. Bad arguments are listed in a table of calls with their exact messages, and
 * one loop runs them all, checking exception type, text and that the float output buffer is
 * untouched. The other tests cover creation and the vector, pointer and tensor forms, often
 * feeding one call's result into the next, so the order of statements within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "blas/BlasOpsFactory.h"
#include "blas/NonOptimizedVectorExtOps.h"
#include "blas/NonOptimizedVectorOps.h"
#include "blas/OpenBlasMatrixOps.h"
#include "blas/TolvaBlas.h"
#include "common/QimException.h"

using namespace TOLVA::BLAS;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimInvalidParameterException;
using Complex = std::complex<float>;

namespace {

// One row of the refusal table. The loop runs call once and expects it to throw with exactly
// message.
struct Refusal {
    const char* what;  // the call, for the failure report
    // The lambdas capture the test's locals by reference, so they may run only while that test's
    // scope is alive.
    std::function<void()> call;
    std::string message;
};

}  // namespace

// Every argument refusal of the facade and the back-ends, with the check order where
// several checks could fire.
TEST(TolvaBlas, RefusalsInCheckOrderWithExactTexts) {
    const auto blas = TolvaBlas::create();
    // The back-ends are also built directly, so that their own checks are reached without the
    // facade's checks refusing the arguments first.
    OpenBlasMatrixOps mat;
    NonOptimizedVectorOps vec;
    NonOptimizedVectorExtOps ext;
    using Ops = IBlasMatrixOps;

    float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Float output shared by the cases. The loop compares all eight values before and after each
    // call, so a refused call must leave them alone.
    float o[8] = {};
    Complex cv[2] = {};
    Complex co[2] = {};
    double result = 0;
    // Typed null pointers let the compiler choose between the float and the complex overloads, for
    // which a bare nullptr gives no hint.
    const float* nf = nullptr;
    float* nout = nullptr;
    const Complex* nc = nullptr;
    // The vectors differ only in length: three against two triggers the size checks, and empty the
    // checks for missing input.
    const std::vector<float> empty;
    const std::vector<float> three{1, 2, 3};
    const std::vector<float> two{1, 2};
    std::vector<float> out;
    // This is 2147483648, one more than a 32-bit signed integer can hold. Shifting a size_t avoids
    // doing the shift in int.
    const size_t tooBig = size_t{1} << 31;

    // An expected text is a class prefix, the method name and a tail. The prefix tells which layer
    // refused, so moving a check from the facade to a back-end changes the text and fails the
    // case.
    const std::string tb = "TolvaBlas::";
    // One facade case expects this prefix too: a symmetric sum of empty vectors passes the facade
    // and is refused by the extension back-end.
    const std::string nx = "NonOptimizedVectorExtOps::";
    const std::string ob = "OpenBlasMatrixOps::";
    // The texts thrown by vec begin with this prefix, although the object is a
    // NonOptimizedVectorOps. The match is exact, so the two have to change together.
    const std::string mkl = "MklVectorOps::";
    // This tail is not limited to null pointers: blasSdot with an increment of 0 and the facade's
    // dot product of empty vectors are expected to give it as well.
    const std::string nullText = ": nullptr passed as argument";
    const std::string sizes = ": sizes of input vectors are not equal";
    const std::string mm = tb + "matMul: ";

    // Some rows break two rules at once, and the expected text then fixes which check comes first.
    // vectorSquare with a null input and an output of 1 for 4 values must report the null, and
    // matMul with both zero rows and null pointers must report the empty matrix. Other rows break
    // one rule only, such as sgemm with ldc 3 for n = 4 while lda and ldb are large enough. When
    // adding a row, keep the other arguments valid unless the order itself is being tested.
    const std::vector<Refusal> cases = {
        // Scalar and pointer forms of the facade.
        {"torchRemainder 0", [&] { blas->torchRemainder(5, 0.0f); }, tb + "torchRemainder: b == 0"},
        {"torchRemainder -0", [&] { blas->torchRemainder(5, -0.0f); }, tb + "torchRemainder: b == 0"},
        {"vectorMean", [&] { blas->vectorMean(empty); }, tb + "vectorMean: input vector is empty"},
        {"vectorSquare null first", [&] { blas->vectorSquare(nf, 4, o, 1); }, tb + "vectorSquare" + nullText},
        {"vectorSquare out", [&] { blas->vectorSquare(v, 4, nout, 4); }, tb + "vectorSquare" + nullText},
        {"vectorSquare short", [&] { blas->vectorSquare(v, 4, o, 3); },
         tb + "vectorSquare: output vector size is less than input"},
        {"vectorExponent", [&] { blas->vectorExponent(nf, 4, o, 4); }, tb + "vectorExponent" + nullText},
        {"vectorExponent len", [&] { blas->vectorExponent(v, 4, o, 5); },
         tb + "vectorExponent: output vector size is not equal to input"},
        {"vectorMultScalar", [&] { blas->vectorMultScalar(v, 4, 2, nout, 4); }, tb + "vectorMultScalar" + nullText},
        {"vectorMultScalar len", [&] { blas->vectorMultScalar(v, 4, 2, o, 3); },
         tb + "vectorMultScalar: output vector size is not equal to input"},
        {"vectorPlusVector", [&] { blas->vectorPlusVector(v, 2, nf, 2, o, 2); }, tb + "vectorPlusVector" + nullText},
        {"vectorPlusVector nb", [&] { blas->vectorPlusVector(v, 2, v, 3, o, 2); }, tb + "vectorPlusVector" + sizes},
        {"vectorPlusVector nOut", [&] { blas->vectorPlusVector(v, 2, v, 2, o, 3); }, tb + "vectorPlusVector" + sizes},
        {"vectorPlusVector complex", [&] { blas->vectorPlusVector(cv, 2, nc, 2, co, 2); },
         tb + "vectorPlusVector" + nullText},
        {"vectorPlusVector complex len", [&] { blas->vectorPlusVector(cv, 2, cv, 2, co, 1); },
         tb + "vectorPlusVector" + sizes},
        {"vectorMinusVector", [&] { blas->vectorMinusVector(nf, 2, v, 2, o, 2); }, tb + "vectorMinusVector" + nullText},
        {"vectorMinusVector len", [&] { blas->vectorMinusVector(v, 2, v, 1, o, 2); }, tb + "vectorMinusVector" + sizes},
        {"vectorMultVector", [&] { blas->vectorMultVector(v, 2, v, 2, nout, 2); }, tb + "vectorMultVector" + nullText},
        {"vectorMultVector len", [&] { blas->vectorMultVector(v, 2, v, 2, o, 1); }, tb + "vectorMultVector" + sizes},
        {"vectorDivVector", [&] { blas->vectorDivVector(v, 2, nf, 2, o, 2); }, tb + "vectorDivVector" + nullText},
        {"vectorDivVector len", [&] { blas->vectorDivVector(v, 3, v, 2, o, 2); }, tb + "vectorDivVector" + sizes},
        {"vectorDotProduct", [&] { blas->vectorDotProduct(2, v, 1, v, 1, nullptr); }, tb + "vectorDotProduct" + nullText},
        {"vectorDotProduct sizes", [&] { blas->vectorDotProduct(three, 1, two, 1, result); },
         tb + "vectorDotProduct" + sizes},
        {"vectorDotProduct stride", [&] { blas->vectorDotProduct(three, 2, three, 1, result); },
         tb + "vectorDotProduct" + sizes},
        {"vectorDotProduct backwards", [&] { blas->vectorDotProduct(three, 1, three, -1, result); },
         tb + "vectorDotProduct" + sizes},
        {"vectorDotProduct empty", [&] { blas->vectorDotProduct(empty, 1, empty, 1, result); },
         tb + "vectorDotProduct" + nullText},
        {"symmetricCoefficient", [&] { blas->vectorMultiplyBySymmetricCoefficient(v, 2, nf, 1, o, 2); },
         tb + "vectorMultiplyBySymmetricCoefficient" + nullText},
        {"symmetricCoefficient nOut", [&] { blas->vectorMultiplyBySymmetricCoefficient(v, 2, v, 1, o, 3); },
         tb + "vectorMultiplyBySymmetricCoefficient: incorrect vectors' size."},
        {"symmetricCoefficient nz", [&] { blas->vectorMultiplyBySymmetricCoefficient(v, 3, v, 2, o, 3); },
         tb + "vectorMultiplyBySymmetricCoefficient: incorrect vectors' size."},
        {"symmetricCoefficient vector form", [&] { blas->vectorMultiplyBySymmetricCoefficient(three, two, out); },
         tb + "vectorMultiplyBySymmetricCoefficient: incorrect vectors' size."},

        // matMul, in its order of checks.
        {"matMul empty before null", [&] { blas->matMul(nf, 0, 3, false, nf, 3, 2, false, nf, 0, 0, nout, 0, 2); },
         mm + "matrices should not be empty."},
        {"matMul colsB 0", [&] { blas->matMul(v, 2, 3, false, v, 3, 0, false, nf, 0, 0, o, 2, 0); },
         mm + "matrices should not be empty."},
        {"matMul null a", [&] { blas->matMul(nf, 2, 3, false, v, 3, 2, false, nf, 0, 0, o, 2, 2); },
         mm + "matrices' should be specified."},
        {"matMul null out", [&] { blas->matMul(v, 2, 3, false, v, 3, 2, false, nf, 0, 0, nout, 2, 2); },
         mm + "matrices' should be specified."},
        {"matMul inner", [&] { blas->matMul(v, 2, 3, false, v, 2, 3, false, nf, 0, 0, o, 2, 3); },
         mm + "incorrect matrices' dimensions."},
        {"matMul inner transA", [&] { blas->matMul(v, 2, 3, true, v, 3, 2, false, nf, 0, 0, o, 3, 2); },
         mm + "incorrect matrices' dimensions."},
        {"matMul out rows", [&] { blas->matMul(v, 2, 3, false, v, 3, 2, false, nf, 0, 0, o, 3, 2); },
         mm + "incorrect output matrix's dimensions."},
        {"matMul out cols transB", [&] { blas->matMul(v, 2, 3, false, v, 2, 3, true, nf, 0, 0, o, 2, 3); },
         mm + "incorrect output matrix's dimensions."},
        {"matMul bias", [&] { blas->matMul(v, 2, 3, false, v, 3, 3, false, v, 2, 2, o, 2, 3); },
         mm + "incorrect bias matrix's dimensions."},

        // Tensor forms.
        {"tensorElemWiseMult shapes", [&] { Tensor t; blas->tensorElemWiseMult(Tensor({2, 3}), Tensor({3, 2}), t); },
         tb + "tensorElemWiseMult: Wrong tensors' shape. Tensors must be the same shape or one of shape must be one "
              "dimensional and equal to other shape's row size."},
        {"tensorElemWiseMult first", [&] { Tensor t; blas->tensorElemWiseMult(Tensor({2}), Tensor({2, 3}), t); },
         tb + "tensorElemWiseMult: Wrong tensor shape. First input dimensions must be equal to row size of second "
              "input."},
        {"tensorElemWiseMult both rows", [&] { Tensor t; blas->tensorElemWiseMult(Tensor({2}), Tensor({3}), t); },
         tb + "tensorElemWiseMult: Wrong tensor shape. First input dimensions must be equal to row size of second "
              "input."},
        {"tensorElemWiseMult second", [&] { Tensor t; blas->tensorElemWiseMult(Tensor({2, 3}), Tensor({2}), t); },
         tb + "tensorElemWiseMult: Wrong tensor's shape. Second input dimensions must be equal to row size of first "
              "input."},
        {"2dMult1dPlusB a", [&] { Tensor t; blas->tensorElemWise2dMult1dPlusB(Tensor({3}), Tensor({3}), Tensor({3}), t); },
         tb + "tensorElemWise2dMult1dPlusB: Wrong tensor shape."},
        {"2dMult1dPlusB w", [&] {
             Tensor t;
             // A {1, 3} tensor holds the right number of values but has two dimensions, and the
             // multiplier must have one.
             blas->tensorElemWise2dMult1dPlusB(Tensor({2, 3}), Tensor({1, 3}), Tensor({3}), t);
         },
         tb + "tensorElemWise2dMult1dPlusB: Wrong tensor shape."},
        {"2dMult1dPlusB w length", [&] {
             Tensor t;
             // The multiplier needs one value per column of the first tensor, so 2 values against
             // 3 columns are refused, with a different text from the one for a wrong number of
             // dimensions.
             blas->tensorElemWise2dMult1dPlusB(Tensor({2, 3}), Tensor({2}), Tensor({3}), t);
         },
         tb + "tensorElemWise2dMult1dPlusB: incorrect input dimensions."},
        {"2dMult1dPlusB b length", [&] {
             Tensor t;
             // The addend follows the same per-column rule: 4 values do not fit 3 columns.
             blas->tensorElemWise2dMult1dPlusB(Tensor({2, 3}), Tensor({3}), Tensor({4}), t);
         },
         tb + "tensorElemWise2dMult1dPlusB: incorrect input dimensions."},
        {"2dMult1dPlusB small out", [&] {
             // A default-constructed output is given its shape by the call, but one that already
             // has two dimensions must have room: 3 values cannot take the 6 results.
             Tensor t({1, 3});
             blas->tensorElemWise2dMult1dPlusB(Tensor({2, 3}), Tensor({3}), Tensor({3}), t);
         },
         tb + "tensorElemWise2dMult1dPlusB: Wrong tensor shape."},
        {"2dDiv1d a", [&] { Tensor t; blas->tensorElemWise2dDiv1d(Tensor({3}), Tensor({3}), t); },
         tb + "tensorElemWise2dDiv1d: Wrong tensor divisions shape."},
        {"2dDiv1d d", [&] { Tensor t; blas->tensorElemWise2dDiv1d(Tensor({2, 3}), Tensor({1, 3}), t); },
         tb + "tensorElemWise2dDiv1d: Wrong tensor divisions shape."},
        {"2dDiv1d d length", [&] { Tensor t; blas->tensorElemWise2dDiv1d(Tensor({2, 3}), Tensor({2}), t); },
         tb + "tensorElemWise2dDiv1d: Wrong tensor divisions shape."},
        {"2dDiv1d small out", [&] {
             // The division has the same rule for its output: 2 values of room against 6
             // quotients.
             Tensor t({1, 2});
             blas->tensorElemWise2dDiv1d(Tensor({2, 3}), Tensor({3}), t);
         },
         tb + "tensorElemWise2dDiv1d: Wrong tensor divisions shape."},
        {"tensorPlusTensor b", [&] { Tensor t({2, 3}); blas->tensorPlusTensor(Tensor({2, 3}), Tensor({3, 2}), t); },
         tb + "tensorPlusTensor: incorrect input dimensions."},
        {"tensorPlusTensor out", [&] { Tensor t({6}); blas->tensorPlusTensor(Tensor({2, 3}), Tensor({2, 3}), t); },
         tb + "tensorPlusTensor: incorrect input dimensions."},

        // Vector forms.
        {"sigmoid", [&] { blas->affectVectorBySigmoid(empty, out); }, tb + "affectVectorBySigmoid: empty vector."},
        {"tanh", [&] { blas->affectVectorByTanh(empty, out); }, tb + "affectVectorByTanh: empty vector."},
        {"relu", [&] { blas->affectVectorByRelu(empty, out); }, tb + "affectVectorByRelu: empty vector."},
        {"minus", [&] { blas->vectorMinusVector(three, two, out); }, tb + "vectorMinusVector" + sizes},
        {"mult", [&] { blas->vectorMultVector(three, two, out); }, tb + "vectorMultVector" + sizes},
        {"plus", [&] { blas->vectorPlusVector(three, two, out); }, tb + "vectorPlusVector" + sizes},
        {"rms", [&] { blas->vectorRMS(empty); }, tb + "vectorRMS: input vector is empty"},
        {"reluAdd sizes", [&] { blas->affectV1ByReluAddV2(three, two, out); },
         tb + "affectV1ByReluAddV2: incorrect vectors' size."},
        {"reluAdd empty", [&] { blas->affectV1ByReluAddV2(empty, empty, out); },
         tb + "affectV1ByReluAddV2: vectors should not be empty."},
        {"symmetricSum ab", [&] { blas->vectorSymmetricSumWithCoefficient(three, {0.5f}, two, out); },
         tb + "vectorSymmetricSumWithCoefficient: incorrect vectors' size."},
        {"symmetricSum z", [&] { blas->vectorSymmetricSumWithCoefficient(three, two, three, out); },
         tb + "vectorSymmetricSumWithCoefficient: incorrect vectors' size."},
        {"symmetricSum empty", [&] { blas->vectorSymmetricSumWithCoefficient(empty, {0.5f}, empty, out); },
         nx + "vectorSymmetricSumWithCoefficient" + nullText},
        {"complex mult", [&] {
             std::vector<Complex> c;
             // The first operand is complex and the second real, so this reaches the mixed
             // overload, which must compare lengths too.
             blas->vectorMultVector(std::vector<Complex>(3), two, c);
         },
         tb + "vectorMultVector" + sizes},
        {"complex plus", [&] {
             std::vector<Complex> c;
             // Both operands are complex here, which selects the complex overload of the sum.
             blas->vectorPlusVector(std::vector<Complex>(3), std::vector<Complex>(2), c);
         },
         tb + "vectorPlusVector" + sizes},

        // Matrix back-end: null, then lda, ldb, ldc, then the library's integer range.
        {"sgemv null", [&] { mat.sgemv(Ops::RowMajor, Ops::NoTrans, 2, 2, 1, v, 2, nf, 0, o); }, ob + "sgemv" + nullText},
        {"sgemv lda n", [&] { mat.sgemv(Ops::RowMajor, Ops::NoTrans, 2, 4, 1, v, 3, v, 0, o); },
         ob + "sgemv: lda < std::max(1, n)"},
        {"sgemv lda m", [&] { mat.sgemv(Ops::ColMajor, Ops::NoTrans, 4, 2, 1, v, 3, v, 0, o); },
         ob + "sgemv: lda < std::max(1, m)"},
        {"sgemv range", [&] { mat.sgemv(Ops::RowMajor, Ops::NoTrans, tooBig, 2, 1, v, 2, v, 0, o); },
         ob + "sgemv: dimensions exceed the BLAS integer range"},
        {"sgemm null", [&] { mat.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 2, 2, 1, v, 2, v, 2, 0, nout, 2); },
         ob + "sgemm" + nullText},
        {"sgemm lda k", [&] { mat.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 2, 3, 1, v, 2, v, 1, 0, o, 1); },
         ob + "sgemm: lda < std::max(1, k)"},
        {"sgemm lda m", [&] { mat.sgemm(Ops::RowMajor, Ops::Trans, Ops::NoTrans, 5, 2, 3, 1, v, 3, v, 2, 0, o, 2); },
         ob + "sgemm: lda < std::max(1, m)"},
        {"sgemm lda k colmajor trans", [&] {
             // op(A) is 2x3, so A is stored as 3x2. In column-major order the leading dimension
             // spans the stored rows, which are k = 3, and 2 is too small. The same flag in
             // row-major order makes the bound m instead.
             mat.sgemm(Ops::ColMajor, Ops::Trans, Ops::NoTrans, 2, 2, 3, 1, v, 2, v, 3, 0, o, 2);
         },
         ob + "sgemm: lda < std::max(1, k)"},
        {"sgemm ldb n", [&] { mat.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 4, 3, 1, v, 3, v, 3, 0, o, 1); },
         ob + "sgemm: ldb < std::max(1, n)"},
        {"sgemm ldb k", [&] { mat.sgemm(Ops::ColMajor, Ops::NoTrans, Ops::NoTrans, 2, 2, 3, 1, v, 2, v, 2, 0, o, 2); },
         ob + "sgemm: ldb < std::max(1, k)"},
        {"sgemm ldc n", [&] { mat.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 4, 3, 1, v, 3, v, 4, 0, o, 3); },
         ob + "sgemm: ldc < std::max(1, n)"},
        {"sgemm ldc m", [&] { mat.sgemm(Ops::ColMajor, Ops::NoTrans, Ops::NoTrans, 4, 2, 3, 1, v, 4, v, 3, 0, o, 3); },
         ob + "sgemm: ldc < std::max(1, m)"},
        {"sgemm range", [&] {
             // The range check covers leading dimensions as well as m, n and k. This lda satisfies
             // lda >= k, and ldb and ldc are valid, so nothing else can refuse the call.
             mat.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 2, 2, 1, v, tooBig, v, 2, 0, o, 2);
         },
         ob + "sgemm: dimensions exceed the BLAS integer range"},

        // Vector back-ends.
        {"blasVsSqr", [&] { vec.blasVsSqr(v, 2, nout); }, mkl + "blasVsSqr" + nullText},
        {"blasVsAdd", [&] { vec.blasVsAdd(2, nf, v, o); }, mkl + "blasVsAdd" + nullText},
        {"blasVsSub", [&] { vec.blasVsSub(2, v, nf, o); }, mkl + "blasVsSub" + nullText},
        {"blasVsMul", [&] { vec.blasVsMul(2, v, v, nout); }, mkl + "blasVsMul" + nullText},
        {"blasVsDiv", [&] { vec.blasVsDiv(0, nf, v, o); }, mkl + "blasVsDiv" + nullText},
        {"blasSdot null", [&] { vec.blasSdot(2, v, 1, v, 1, nullptr); }, mkl + "blasSdot" + nullText},
        {"blasSdot inc 0", [&] { vec.blasSdot(2, v, 0, v, 1, &result); }, mkl + "blasSdot" + nullText},
        {"ext torchRemainder", [&] { ext.torchRemainder(7, 0); }, nx + "torchRemainder: b == 0"},
        {"ext vectorMean null first", [&] { ext.vectorMean(nf, 0); }, nx + "vectorMean" + nullText},
        {"ext vectorMean 0", [&] { ext.vectorMean(v, 0); }, nx + "vectorMean: size 0 passed as argument"},
        {"ext vectorExponent", [&] { ext.vectorExponent(v, 2, nout); }, nx + "vectorExponent" + nullText},
        {"ext vectorExponent complex", [&] { ext.vectorExponent(nc, 2, co); },
         nx + "vectorExponent: (complex) nullptr passed as argument"},
        {"ext vectorAngle", [&] { ext.vectorAngle(nc, 2, o); }, nx + "vectorAngle" + nullText},
        {"ext vectorPlusScalar", [&] { ext.vectorPlusScalar(nf, 2, 1, o); }, nx + "vectorPlusalpha" + nullText},
        {"ext vectorMulScalar", [&] { ext.vectorMulScalar(v, 2, 1, nout); }, nx + "vectorMulScalar" + nullText},
        {"ext vectorPlusVector", [&] { ext.vectorPlusVector(cv, 2, nc, co); }, nx + "vectorPlusVector" + nullText},
        {"ext vectorMulVector short", [&] { ext.vectorMulVector(static_cast<const short*>(nullptr), 2, v, o); },
         nx + "vectorMulVector" + nullText},
        {"ext vectorMulVector cf", [&] { ext.vectorMulVector(cv, 2, nf, co); }, nx + "vectorMulVector" + nullText},
        {"ext vectorMulVector cc", [&] { ext.vectorMulVector(cv, 2, cv, nullptr); }, nx + "vectorMulVector" + nullText},
        {"ext symmetricSum z", [&] { ext.vectorSymmetricSumWithCoefficient(v, 2, nf, v, o); },
         nx + "vectorSymmetricSumWithCoefficient" + nullText},
        {"ext symmetricSum", [&] { ext.vectorSymmetricSumWithCoefficient(v, 2, 0.5f, v, nout); },
         nx + "vectorSymmetricSumWithCoefficient" + nullText},
        {"ext symmetricCoefficient z", [&] { ext.vectorMulBySymmetricCoefficient(v, 2, nf, o); },
         nx + "vectorMulBySymmetricCoefficient" + nullText},
        {"ext symmetricCoefficient", [&] { ext.vectorMulBySymmetricCoefficient(nf, 2, 0.5f, o); },
         nx + "vectorMulBySymmetricCoefficient" + nullText},
        {"ext relu", [&] { ext.affectVectorByRelu(v, 2, nout); }, nx + "affectVectorByRelu" + nullText},
        {"ext reluAdd", [&] { ext.affectVecAByReluAddVecB(v, 2, nf, o); }, nx + "affectVecAByReluAddVecB" + nullText},
        {"ext sigmoid", [&] { ext.affectVectorBySigmoid(nf, 2, o); }, nx + "affectVectorBySigmoid" + nullText},
        {"ext tanh", [&] { ext.affectVectorByTanh(v, 2, nout); }, nx + "affectVectorByTanh" + nullText},
    };
    for (const Refusal& r : cases) {
        // The snapshot is taken anew for each case, so a stray write is blamed on the call that
        // made it and not on the ones after it.
        const std::vector<float> before(o, o + 8);
        try {
            r.call();
            // This records a failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << r.what << ": nothing thrown";
        } catch (const QimException& e) {
            // The handler catches by base reference, and typeid then gives the type actually
            // thrown. A sibling or a further derived class therefore fails, even though the
            // handler accepts it.
            EXPECT_EQ(typeid(e), typeid(QimInvalidParameterException)) << r.what;
            EXPECT_EQ(std::string(e.what()), r.message) << r.what;
        }
        // This holds only if every check in a method runs before its first write to the output.
        EXPECT_EQ(std::vector<float>(o, o + 8), before) << r.what << ": output written before the refusal";
    }
}

// A missing back-end gives an empty result instead of an exception, so callers of create have to
// test the pointer. Each of the three failing calls leaves out one argument, which shows that none
// of them is optional. The form without arguments supplies its own back-ends.
TEST(TolvaBlas, CreateNeedsAllThreeBackEnds) {
    const auto m = createBlasMatrixOps();
    const auto v = createBlasVectorOps();
    const auto e = std::make_shared<NonOptimizedVectorExtOps>();
    EXPECT_TRUE(TolvaBlas::create(m, v, e));
    EXPECT_FALSE(TolvaBlas::create(nullptr, v, e));
    EXPECT_FALSE(TolvaBlas::create(m, nullptr, e));
    EXPECT_FALSE(TolvaBlas::create(m, v, nullptr));
    EXPECT_TRUE(TolvaBlas::create());
}

// The vector forms size their output themselves, so out grows, shrinks or becomes empty from one
// call to the next. Most inputs are small integers or binary fractions, whose results are exact in
// float and can be compared with EXPECT_EQ.
TEST(TolvaBlas, VectorForms) {
    const auto blas = TolvaBlas::create();
    // The old contents make it visible that the first call really empties the output.
    std::vector<float> out{9, 9, 9};

    // The lengths 0 and 3 differ, yet nothing is thrown, so the test for an empty first operand
    // has to come before the size check. Lengths 3 and 2 are refused in the table above.
    blas->vectorPlusVector(std::vector<float>{}, std::vector<float>{1, 2, 3}, out);  // empty a ends the call
    EXPECT_TRUE(out.empty());

    std::vector<float> a{1, 2, 3};
    blas->vectorPlusVector(a, {10, 20, 30}, a);  // out may be an input
    EXPECT_EQ(a, (std::vector<float>{11, 22, 33}));
    blas->vectorMinusVector(a, {1, 2, 3}, out);
    EXPECT_EQ(out, (std::vector<float>{10, 20, 30}));
    // The output is also the first input: 10 * 0.5 = 5, 20 * 2 = 40 and 30 * -1 = -30.
    blas->vectorMultVector(out, {0.5f, 2, -1}, out);
    EXPECT_EQ(out, (std::vector<float>{5, 40, -30}));
    blas->vectorPlusScalar(out, 1, out);
    EXPECT_EQ(out, (std::vector<float>{6, 41, -29}));
    // The output had three elements and must shrink to two, or the comparison fails on length.
    blas->vectorMultScalar({1, 2}, 3, out);
    EXPECT_EQ(out, (std::vector<float>{3, 6}));
    // Scaling an empty vector is allowed and gives an empty output, unlike sigmoid, tanh and relu,
    // which refuse one.
    blas->vectorMultScalar({}, 3, out);
    EXPECT_TRUE(out.empty());

    // The mean square is (9 + 16) / 2 = 12.5, and 1e-6 is added after the square root, not under
    // it.
    EXPECT_FLOAT_EQ(blas->vectorRMS({3, 4}), std::sqrt(12.5f) + 1e-6f);
    EXPECT_EQ(blas->vectorMean({1, 2, 4}), 7.0f / 3.0f);

    // Each result is x * z + y * (1 - z), with z the middle argument. A single coefficient serves
    // all elements: 4 * 0.25 = 1 and 8 * 0.25 = 2, with y zero.
    blas->vectorSymmetricSumWithCoefficient({4, 8}, {0.25f}, {0, 0}, out);
    EXPECT_EQ(out, (std::vector<float>{1, 2}));
    // With one coefficient per element, 1 selects the first vector's 4 and 0 selects the third
    // argument's 6.
    blas->vectorSymmetricSumWithCoefficient({4, 8}, {1, 0}, {2, 6}, out);
    EXPECT_EQ(out, (std::vector<float>{4, 6}));

    // Here each element is multiplied by 1 - z, so 0.25 leaves three quarters: 4 becomes 3 and 8
    // becomes 6.
    blas->vectorMultiplyBySymmetricCoefficient({4, 8}, {0.25f}, out);
    EXPECT_EQ(out, (std::vector<float>{3, 6}));
    // Per element, 4 * (1 - 0.5) = 2 and 8 * (1 - 1) = 0.
    blas->vectorMultiplyBySymmetricCoefficient({4, 8}, {0.5f, 1}, out);
    EXPECT_EQ(out, (std::vector<float>{2, 0}));

    // The relu applies to the first vector before the addition: -1 becomes 0 and gives 10. Adding
    // first would give 9.
    blas->affectV1ByReluAddV2({-1, 2}, {10, 10}, out);
    EXPECT_EQ(out, (std::vector<float>{10, 12}));
    blas->affectVectorBySigmoid({0}, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f}));
    blas->affectVectorByRelu({-0.5f, 0.5f}, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0.5f}));
    // The second value must equal std::exp(1.0f) to the last bit, so an exponential that rounds
    // differently fails here.
    blas->vectorExponent({0, 1}, out);
    EXPECT_EQ(out, (std::vector<float>{1, std::exp(1.0f)}));

    std::vector<float> angles;
    // The angle is measured from the positive real axis: i lies at pi / 2, and -1 with a positive
    // zero imaginary part at pi, not -pi.
    blas->vectorAngle({Complex(0, 1), Complex(-1, 0)}, angles);
    EXPECT_FLOAT_EQ(angles[0], static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(angles[1], static_cast<float>(M_PI));

    std::vector<Complex> cout;
    // Each complex number is scaled by one real factor, both parts alike: (3 - 4i) * 0.5 = 1.5 -
    // 2i.
    blas->vectorMultVector({Complex(1, 2), Complex(3, -4)}, {2, 0.5f}, cout);
    EXPECT_EQ(cout, (std::vector<Complex>{Complex(2, 4), Complex(1.5f, -2)}));
    // The complex sum may also write over its first input; it adds 1 + i to each of the products
    // just computed.
    blas->vectorPlusVector(cout, {Complex(1, 1), Complex(1, 1)}, cout);
    EXPECT_EQ(cout, (std::vector<Complex>{Complex(3, 5), Complex(2.5f, -1)}));

    double dot = 0;
    // 1 * 4 + 2 * 5 + 3 * 6 = 32, returned through a double although the inputs are float.
    blas->vectorDotProduct({1, 2, 3}, 1, {4, 5, 6}, 1, dot);
    EXPECT_EQ(dot, 32.0);
    // Increments that differ are refused for longer vectors in the table above, but a single pair
    // is accepted and gives 2 * 3 = 6.
    blas->vectorDotProduct({2}, 7, {3}, -7, dot);  // one element: the increments never step
    EXPECT_EQ(dot, 6.0);
}

// The pointer forms write into memory the caller has already sized, so nothing is resized and each
// length is passed explicitly.
TEST(TolvaBlas, PointerForms) {
    const auto blas = TolvaBlas::create();
    const float x[] = {1, -2, 3};
    float out[5] = {0, 0, 0, 7, 7};
    blas->vectorSquare(x, 3, out, 5);  // a longer output keeps its tail
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{1, 4, 9, 7, 7}));
    // out is both the divisor and the destination. It still holds the squares from the call above,
    // so the quotients are 1 / 1, -2 / 4 and 3 / 9.
    blas->vectorDivVector(x, 3, out, 3, out, 3);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, -0.5f, 1.0f / 3.0f}));
    blas->vectorMultScalar(x, 3, 2, out, 3);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2, -4, 6}));
    // The result takes the sign of the divisor: -1 - 3 * floor(-1 / 3) = -1 + 3 = 2, where
    // std::fmod would give -1.
    EXPECT_EQ(blas->torchRemainder(-1, 3), 2.0f);
    EXPECT_TRUE(std::isnan(blas->torchRemainder(5, NAN)));  // NaN passes the check
}

TEST(TolvaBlas, TensorForms) {
    const auto blas = TolvaBlas::create();
    // The values are stored row by row, so the rows are 1, 2, 3 and 4, 5, 6. The tensor is const
    // because later steps reuse it, and the last check compares against it.
    const Tensor a({1, 2, 3, 4, 5, 6}, {2, 3});
    Tensor out;
    // The multiplier and the addend apply per column and repeat for each row: 3 * 100 + 1 = 301 in
    // the first row, 6 * 100 + 1 = 601 in the second.
    blas->tensorElemWise2dMult1dPlusB(a, Tensor({1, 10, 100}, {3}), Tensor({1, 1, 1}, {3}), out);
    EXPECT_EQ(out.getShape(), (ShapeType{2, 3}));
    EXPECT_EQ(out.data(), (std::vector<float>{2, 21, 301, 5, 51, 601}));

    Tensor inPlace = a;
    // Writing over the input is allowed, since each result needs only the element at its own
    // position: 3 * 2 + 1 = 7 and 6 * 2 + 1 = 13.
    blas->tensorElemWise2dMult1dPlusB(inPlace, Tensor({2, 2, 2}, {3}), Tensor({0, 0, 1}, {3}), inPlace);
    EXPECT_EQ(inPlace.data(), (std::vector<float>{2, 4, 7, 8, 10, 13}));

    Tensor wide(ShapeType{3, 3}, 5.0f);  // a larger 2-D output keeps its shape and tail
    // The six quotients fill the first six slots, such as 3 / 4 = 0.75 and 6 / 4 = 1.5, and the
    // last three keep their 5.
    blas->tensorElemWise2dDiv1d(a, Tensor({1, 2, 4}, {3}), wide);
    EXPECT_EQ(wide.getShape(), (ShapeType{3, 3}));
    EXPECT_EQ(wide.data(), (std::vector<float>{1, 1, 0.75f, 4, 2.5f, 1.5f, 5, 5, 5}));

    Tensor product;
    // The one-dimensional operand is repeated for every row, so its length must equal the row
    // size, here 3.
    blas->tensorElemWiseMult(a, Tensor({1, 0, -1}, {3}), product);
    EXPECT_EQ(product.getShape(), (ShapeType{2, 3}));
    EXPECT_EQ(product.data(), (std::vector<float>{1, 0, -3, 4, 0, -6}));
    // The operands may come in either order, and the result again has two dimensions.
    blas->tensorElemWiseMult(Tensor({2, 2, 2}, {3}), a, product);
    EXPECT_EQ(product.data(), (std::vector<float>{2, 4, 6, 8, 10, 12}));
    // Equal shapes multiply element by element with no repetition, giving the squares.
    blas->tensorElemWiseMult(a, a, product);
    EXPECT_EQ(product.data(), (std::vector<float>{1, 4, 9, 16, 25, 36}));
    // The shapes {3} and {1, 3} hold equally many values but are not equal, so the one-row operand
    // sets the shape. product had {2, 3} before and is reshaped, unlike the wider output of the
    // division above.
    blas->tensorElemWiseMult(Tensor({1, 2, 3}, {3}), Tensor({2, 2, 2}, {1, 3}), product);
    EXPECT_EQ(product.getShape(), (ShapeType{1, 3}));  // the shape of the two-dimensional operand
    Tensor row({1, 2, 3}, {3});
    // The output has to grow from 3 to 6 values while it is also the source. The second row, 1 *
    // 2, 2 * 2 and 3 * 2, still needs the three original values.
    blas->tensorElemWiseMult(row, Tensor({1, 1, 1, 2, 2, 2}, {2, 3}), row);  // out is the row operand
    EXPECT_EQ(row.data(), (std::vector<float>{1, 2, 3, 2, 4, 6}));

    // The sum is given an output that already has the shape of its inputs; the table above shows
    // one of shape {6} refused, though it holds as many values.
    Tensor sum(ShapeType{2, 3});
    blas->tensorPlusTensor(a, a, sum);
    EXPECT_EQ(sum.data(), (std::vector<float>{2, 4, 6, 8, 10, 12}));
    // This scales the tensor in place. Doubling and halving are exact in binary floating point, so
    // the result must equal the starting tensor exactly.
    blas->tensorMultScalar(sum, 0.5f);
    EXPECT_EQ(sum.data(), a.data());
}
