// meshtool: converts models to the demo's mesh files and describes mesh files.
//
//   meshtool convert IN.obj OUT.mesh [--name NAME] [--tangents] [--normals] [--keep-v]
//   meshtool info FILE.mesh        header, vertex layout, bounds; fails on an inconsistent file
#include "tools/meshtool/convert.h"
#include "tools/meshtool/meshfile.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Exit status 2 marks a usage error, apart from the 1 returned for failures.
int usage() {
    std::fprintf(stderr,
                 "usage: meshtool convert IN OUT.mesh [--name NAME] [--tangents] [--normals] [--keep-v]\n"
                 "       meshtool info FILE.mesh\n");
    return 2;
}

// decode accepts a file whose stride, format bits and indices disagree. This function reports each
// such disagreement and returns 1 when any is found.
int info(const std::string& path) {
    std::vector<uint8_t> bytes = meshfile::readFile(path);
    meshfile::Mesh m = meshfile::decode(bytes);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    std::printf("  name       %s\n", m.name.c_str());
    std::printf("  triangles  %u\n  vertices   %u\n  stride     %u\n  format     0x%04x\n", m.triangleCount(),
                m.vertexCount(), m.stride, m.formatBits);
    uint32_t offset = 0;
    // Visits the set bits from lowest to highest; rest &= rest - 1 clears the lowest set bit. Each
    // element's offset is the sum of 4 bytes per float of the elements before it.
    for (unsigned rest = m.formatBits; rest; rest &= rest - 1) {
        const int b = std::countr_zero(rest);
        std::printf("    bit %-2d %-11s offset %2u, %u floats\n", b, vertexFormatName(b), offset, vertexFormatFloats(b));
        offset += vertexFormatFloats(b) * 4;
    }
    int faults = 0;
    // A consistent file has element sizes that add up to exactly the stride.
    if (offset != m.stride) {
        std::printf("  ! the format bits describe %u bytes per vertex, the stride says %u\n", offset, m.stride);
        ++faults;
    }
    uint16_t maxIndex = 0;
    for (uint16_t i : m.indices) maxIndex = std::max(maxIndex, i);
    // The empty check stops a mesh with no indices from reporting index 0 against zero vertices.
    if (!m.indices.empty() && maxIndex >= m.vertexCount()) {
        std::printf("  ! index %u past the last vertex\n", maxIndex);
        ++faults;
    }
    // Position is bit 0, so when it is set it is laid out first, and the first three floats of
    // each vertex are x, y, z.
    if ((m.formatBits & meshfile::kPosition) && m.vertexCount()) {
        // The starting extremes are replaced by the first vertex.
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        // Stepping by stride / 4 floats moves from one vertex's position to the next.
        size_t floats = m.stride / 4;
        for (size_t v = 0; v < m.vertexCount(); ++v)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], m.vertices[v * floats + size_t(k)]);
                hi[k] = std::max(hi[k], m.vertices[v * floats + size_t(k)]);
            }
        std::printf("  bounds     (%.3f, %.3f, %.3f) .. (%.3f, %.3f, %.3f)\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    }
    return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // info takes exactly one file; any other argument count falls through to usage.
        if (args.size() == 2 && args[0] == "info") return info(args[1]);
        if (args.size() >= 3 && args[0] == "convert") {
            meshfile::ConvertOptions options;
            // Options start after the command, IN and OUT.
            for (size_t i = 3; i < args.size(); ++i) {
                // An unknown option, or --name as the last argument with no value, returns usage
                // before anything is converted.
                if (args[i] == "--tangents")
                    options.tangents = true;
                else if (args[i] == "--normals")
                    options.generateNormals = true;
                else if (args[i] == "--keep-v")
                    options.flipV = false;
                else if (args[i] == "--name" && i + 1 < args.size())
                    options.name = args[++i];
                else
                    return usage();
            }
            // encode checks whole triangles and vertices before writeFile runs, so a failed check
            // leaves OUT untouched.
            meshfile::Mesh m = meshfile::convert(args[1], options);
            meshfile::writeFile(args[2], meshfile::encode(m));
            std::printf("meshtool: %s: %u triangles, %u vertices, stride %u, format 0x%04x\n", args[2].c_str(),
                        m.triangleCount(), m.vertexCount(), m.stride, m.formatBits);
            return 0;
        }
    } catch (const std::exception& e) {
        // Import, encoding and file errors all end here with status 1.
        std::fprintf(stderr, "meshtool: %s\n", e.what());
        return 1;
    }
    // Unknown commands and wrong argument counts reach here.
    return usage();
}
