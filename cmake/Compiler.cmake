# Warnings on; no fast-math, no -march=native and no FMA contraction, so that the
# numeric formulas are reproducible bit for bit across machines.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-unused-command-line-argument)
endif()

if(TOLVA_SANITIZE)
  if(TOLVA_SANITIZE STREQUAL "address,undefined")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(TOLVA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  else()
    message(FATAL_ERROR "TOLVA_SANITIZE must be empty, 'address,undefined' or 'thread'")
  endif()
endif()

# Environment for programs of this build run by ctest or at build time.
set(TOLVA_SANITIZER_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
