#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tw {

// Colouring a file of megabytes writes buffers of hundreds of megabytes once, right after
// allocating them. Written page by page, each 4 KiB costs a page fault; asking the kernel for huge
// pages first makes that one fault per 2 MiB. Only advice: where it is not granted nothing changes.
void adviseHugePages(const void* data, std::size_t bytes);

// Room for n elements, not yet touched, advised as above.
template <class T>
void reserveLarge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// n units left uninitialised for the caller to write, advised as above.
template <class T>
std::unique_ptr<T[]> allocateLarge(std::size_t n) {
    std::unique_ptr<T[]> p(new T[n]);
    adviseHugePages(p.get(), n * sizeof(T));
    return p;
}

}  // namespace tw
