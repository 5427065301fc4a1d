// Usage: blas_probe <library>. Loads the library (running its load-time
// constructors) and prints the BLAS thread count that results.
#include <cblas.h>
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: blas_probe <library>\n");
        return 2;
    }
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("%d\n", openblas_get_num_threads());
    return 0;
}
