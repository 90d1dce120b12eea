// Writes a small binary that stands in for a compiled firmware: the same bytes on every
// machine for a given size and seed, so the images made from it are reproducible.
//
//   make_image OUTPUT SIZE SEED

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: make_image OUTPUT SIZE SEED\n";
        return 2;
    }
    const auto size = std::strtoull(argv[2], nullptr, 0);
    std::uint64_t state = std::strtoull(argv[3], nullptr, 0);
    std::ofstream out(argv[1], std::ios::binary);
    for (unsigned long long i = 0; i < size && out; ++i) {
        // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        out.put(static_cast<char>((z ^ (z >> 31)) & 0xFF));
    }
    if (!out) {
        std::cerr << "make_image: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
