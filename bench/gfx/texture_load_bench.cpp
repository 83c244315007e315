// Time to load a 1024 x 1024 JPEG into a texture with its full mip chain, through
// D3DXCreateTextureFromFileA on the GL device; the JPEG decoding alone, for comparison; and the
// decoding of each of the demo's pictures by the loader's decoders (libjpeg-turbo and libpng)
// against stb_image (run from the repository root, so that data/ resolves).
#include <benchmark/benchmark.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_gl.h"
#include "platform/d3dx9tex.h"
#include "platform/win32.h"

namespace {

IDirect3DDevice9* device = nullptr;
std::string jpegPath;

// A 1024 x 1024 picture with smooth gradients and fine detail, so the JPEG has realistic content.
std::string writeJpeg() {
    const int size = 1024;
    std::vector<unsigned char> rgb((size_t)size * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &rgb[((size_t)y * size + x) * 3];
            p[0] = (unsigned char)(x / 4);
            p[1] = (unsigned char)(y / 4);
            p[2] = (unsigned char)(127.5 + 127.5 * std::sin(x * 0.05) * std::cos(y * 0.07));
        }
    const std::string path = "bench_gfx_1024.jpg";
    stbi_write_jpg(path.c_str(), size, size, 3, rgb.data(), 90);
    return path;
}

bool openDevice() {
    IDirect3D9* d3d = nullptr;
    return SUCCEEDED(d3d9glCreateOffscreenDevice(64, 64, &d3d, &device));
}

void BM_CreateTextureFromJpeg1024(benchmark::State& state) {
    for (auto _ : state) {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(D3DXCreateTextureFromFileA(device, jpegPath.c_str(), &texture))) {
            state.SkipWithError("D3DXCreateTextureFromFileA failed");
            break;
        }
        texture->Release();
    }
}
BENCHMARK(BM_CreateTextureFromJpeg1024)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg1024Only(benchmark::State& state) {
    for (auto _ : state) {
        int w, h, n;
        stbi_uc* pixels = stbi_load(jpegPath.c_str(), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}
BENCHMARK(BM_DecodeJpeg1024Only)->Unit(benchmark::kMillisecond);

// The demo's pictures, in the order it loads them.
const char* const kDemoPictures[] = {
    "data/gris/augetext.JPG",        "data/loadingscreen/load_2.png", "data/backroundfx/surface.jpg",
    "data/endscreen/endscreen.jpg", "data/vignetting.png",           "data/vignetting_1.png",
    "data/vignetting_2.png",        "data/vignetting_3.png",         "data/vignetting_4.png",
    "data/vignetting_5.png",        "data/vignetting_6.png",
};

void decodeDemoPicture(benchmark::State& state, D3dxDecoder decoder) {
    const char* path = kDemoPictures[state.range(0)];
    state.SetLabel(path);
    for (auto _ : state) {
        D3dxImage image;
        if (FAILED(d3dxDecodeImageFile(path, image, decoder))) {
            state.SkipWithError("cannot decode (run from the repository root)");
            break;
        }
        benchmark::DoNotOptimize(image.bgra.data());
    }
}

void BM_DecodeDemoPictureFastest(benchmark::State& state) { decodeDemoPicture(state, D3dxDecoder::Fastest); }
void BM_DecodeDemoPictureStb(benchmark::State& state) { decodeDemoPicture(state, D3dxDecoder::StbImage); }
BENCHMARK(BM_DecodeDemoPictureFastest)->DenseRange(0, std::size(kDemoPictures) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDemoPictureStb)->DenseRange(0, std::size(kDemoPictures) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!openDevice()) {
        std::fprintf(stderr, "bench_gfx: no Direct3D device (run under xvfb-run)\n");
        return 1;
    }
    jpegPath = writeJpeg();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device->Release();
    std::remove(jpegPath.c_str());
    return 0;
}
