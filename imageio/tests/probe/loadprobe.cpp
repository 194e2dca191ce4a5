// Loads one file through the image module in a process of bounded memory and prints the result:
// a declared size that slips past the limit shows as an allocation failure or a success here,
// never as a machine that runs out of memory. Prints the result (1 for a refusal with a reason),
// the reason, and the process's peak resident memory in kB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "nximageioinfo.h"

extern "C" int nxImageLoad(const char* path, ImageIOInfo* info, char** argv, int flags);

int main(int argc, char** argv) {
    if (argc != 3) return 100;
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers reserve address space of their own; the limit holds in the plain build.
    // 0: no limit, for measuring what a load reads.
    const rlim_t bytes = static_cast<rlim_t>(std::atof(argv[2]) * 1024 * 1024);
    const rlimit lim{bytes, bytes};
    if (bytes > 0 && setrlimit(RLIMIT_AS, &lim) != 0) return 101;
#endif
    ImageIOInfo info{};
    int rc = 1;
    const char* why = "";
    try {
        rc = nxImageLoad(argv[1], &info, nullptr, 0);
    } catch (const char* text) {
        why = text ? text : "";
    }
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    std::printf("%d\n%s\n%ld\n", rc, why, use.ru_maxrss);
    return 0;
}
