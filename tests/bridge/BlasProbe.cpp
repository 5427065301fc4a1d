// Usage: blas_probe <library> <threads>. Sets OpenBLAS to <threads> threads, loads
// the library (running its load-time constructors) and prints the BLAS thread
// count that results.
#include <cblas.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: blas_probe <library> <threads>\n");
        return 2;
    }
    openblas_set_num_threads(std::atoi(argv[2]));
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("%d\n", openblas_get_num_threads());
    return 0;
}
