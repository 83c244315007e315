// Writes a damaged copy of a content file, for the bad-content runs:
//   bad_content_damage empty  SOURCE TARGET   an empty file
//   bad_content_damage short  SOURCE TARGET   the first half of SOURCE
//   bad_content_damage random SOURCE TARGET   as many bytes as SOURCE, drawn from a fixed seed
// The random bytes depend only on the size, so every run of a row sees the same file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s empty|short|random SOURCE TARGET\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* mode = argv[1];
    if (std::strcmp(mode, "empty") == 0) {
        bytes.clear();
    } else if (std::strcmp(mode, "short") == 0) {
        bytes.resize(bytes.size() / 2);
    } else if (std::strcmp(mode, "random") == 0) {
        std::mt19937 generator(20261212u);
        for (char& byte : bytes)
            byte = (char)(generator() & 0xFF);
    } else {
        std::fprintf(stderr, "unknown damage '%s'\n", mode);
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return out ? 0 : 1;
}
