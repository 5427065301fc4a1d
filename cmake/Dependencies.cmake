# Third-party libraries. Everything comes from Debian packages except ONNX Runtime,
# which scripts/install-deps places under .deps/onnxruntime.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SNDFILE IMPORTED_TARGET sndfile)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)

# libresample.pc does not name -lresample; the library lives in /usr/lib.
find_library(RESAMPLE_LIBRARY NAMES resample REQUIRED)
find_path(RESAMPLE_INCLUDE_DIR NAMES libresample.h REQUIRED)
add_library(Tolva::resample UNKNOWN IMPORTED)
set_target_properties(Tolva::resample PROPERTIES
  IMPORTED_LOCATION ${RESAMPLE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${RESAMPLE_INCLUDE_DIR})

# fftwf_make_planner_thread_safe lives in libfftw3f_threads, which pkg-config omits.
find_library(FFTW3F_THREADS_LIBRARY NAMES fftw3f_threads REQUIRED)
add_library(Tolva::fftw3f INTERFACE IMPORTED)
target_link_libraries(Tolva::fftw3f INTERFACE ${FFTW3F_THREADS_LIBRARY} PkgConfig::FFTW3F Threads::Threads)

# ONNX Runtime: 1.21 C headers with the 1.30 runtime, used through API version 18.
set(TOLVA_ORT_ROOT ${PROJECT_SOURCE_DIR}/.deps/onnxruntime CACHE PATH "ONNX Runtime headers and library")
if(NOT EXISTS ${TOLVA_ORT_ROOT}/include/onnxruntime_c_api.h OR NOT EXISTS ${TOLVA_ORT_ROOT}/lib/libonnxruntime.so.1)
  message(FATAL_ERROR "ONNX Runtime not found under ${TOLVA_ORT_ROOT}: run scripts/install-deps")
endif()
add_library(Tolva::onnxruntime SHARED IMPORTED)
set_target_properties(Tolva::onnxruntime PROPERTIES
  IMPORTED_LOCATION ${TOLVA_ORT_ROOT}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${TOLVA_ORT_ROOT}/include)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(Python3 COMPONENTS Interpreter)
# The tests build ONNX models with Debian's python3-onnx, so use the system interpreter.
set(TOLVA_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with the onnx module")
