/*
 * Builds the texture library's entries from registration lists and reloads them from disk. Loading
 * creates each texture from an image a prefetch has already decoded where there is one, else from
 * the file. reloadFile hands a loader to reloadEntries, which replaces the entries of that path
 * only when the load succeeds. reloadAllTextures releases everything and loads each entry again in
 * registration order, so objects[j] stays paired with names[j] up to the first failure.
 */
#include "gfx/textures.h"

#include <cstdio>

#include "gfx/diagnostics.h"
#include "gfx/host.h"
#include "gfx/image_prefetch.h"
#include "gfx/release.h"
#include "platform/d3dx9tex.h"

namespace {

void releaseAll(std::vector<IDirect3DTexture9*>& textures) {
    for (IDirect3DTexture9*& texture : textures)
        releaseHeld(texture);
    textures.clear();
}

// A texture from its file, from the image a prefetch has decoded already where there is one.
HRESULT createTexture(const char* path, IDirect3DTexture9** texture) {
    D3dxImage image;
    HRESULT decoded = D3D_OK;
    // Without a device or a prefetched image for this path, the file is read directly; otherwise
    // the prefetch's own decode result decides.
    if (!d3dDevice || !takePrefetchedImage(path, image, decoded))
        return D3DXCreateTextureFromFileA(d3dDevice, path, texture);
    if (FAILED(decoded)) {
        *texture = nullptr;
        return decoded;
    }
    return d3dxCreateTextureFromImage(d3dDevice, std::move(image), texture);
}

}  // namespace

TextureStack::~TextureStack() { clear(); }

void TextureStack::clear() {
    releaseAll(objects);
    names.clear();
    paths.clear();
}

void TextureStack::load(const char* const list[]) {
    forEachListPair(list, "Check Your Texture ParamenterList\n", "Error", [this](const char* path, const char* name) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = createTexture(path, &texture);
        if (FAILED(hr) || !texture) {
            reportResult(hr, "TextureStack", name);
            return false;
        }
        // An entry left without a texture by a failed reload keeps its place, so that every
        // object stays paired with its own name.
        objects.resize(names.size(), nullptr);
        objects.push_back(texture);
        names.push_back(name);
        paths.push_back(path);
        return true;
    });
}

FileReload TextureStack::reloadFile(const char* path) {
    return reloadEntries(path, [path](std::string& error) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileA(d3dDevice, path, &texture);
        if (FAILED(hr) || !texture) {
            // Null goes back to reloadEntries, so on a failure every entry registered with the
            // path keeps its old texture.
            releaseHeld(texture);
            error = std::string(path) + ": " + resultText(hr, "the picture");
        }
        return texture;
    });
}

void TextureStack::reloadAllTextures() {
    int held = 0;
    for (IDirect3DTexture9* texture : objects)
        held += texture != nullptr;
    std::printf("first sizeof stack = %d\n", held);
    releaseAll(objects);
    for (std::size_t j = 0; j < names.size(); ++j) {
        std::printf("loading  [%s][%s]\n", paths[j], names[j]);
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileA(d3dDevice, paths[j], &texture);
        if (FAILED(hr) || !texture) {
            reportResult(hr, "TextureStack", paths[j]);
            // Returning here leaves objects shorter than names, so find answers null for this
            // entry and every later one.
            return;
        }
        objects.push_back(texture);
    }
}
