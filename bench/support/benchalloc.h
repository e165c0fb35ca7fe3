#pragma once
// Allocation counting for a benchmark: malloc, calloc, realloc and
// posix_memalign of the whole program go through benchalloc.cpp, which calls
// this for each. The program that links nv_benchalloc defines it; it must
// not allocate.
namespace bench {
void allocationMade();
} // namespace bench
