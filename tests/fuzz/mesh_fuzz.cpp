// Mesh files of any bytes: the header check accepts only files whose contents it can hand to
// the device whole, and everything it accepts is consistent.
#include <cstddef>
#include <cstdint>

#include "gfx/mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeshFileContents contents;
    if (parseMeshFile(data, size, contents))
        return 0;
    const bool consistent = contents.indices.size() == 3ull * contents.triangles &&
                            contents.vertexData.size() * 4 >= (uint64_t)contents.stride * contents.vertices;
    if (!consistent)
        __builtin_trap();
    for (uint16_t index : contents.indices)
        if (index >= contents.vertices)
            __builtin_trap();
    return 0;
}
