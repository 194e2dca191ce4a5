#pragma once
// A parallel loop whose body may throw: the first failure is rethrown on the calling thread
// once the loop has ended (an exception must not leave an OpenMP region).
#include <exception>

template <typename Body>
void ompForEach(int n, Body&& body) {
    std::exception_ptr failure;
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < n; ++i) {
        try {
            body(i);
        } catch (...) {
#pragma omp critical(nx_omp_for_failure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
