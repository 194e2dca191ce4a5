// An image module that can load but has no save operation.
extern "C" __attribute__((visibility("default"))) int nxImageLoad(const char*, void*, char**, int) {
    return 1;
}
