/*
 * Wraps a texture that scenes draw into. create makes the texture, its depth-stencil and, when
 * multisampled, a separate multisampled render target; begin saves the device's current target and
 * depth-stencil, points the device at this texture and opens a scene; end closes the scene,
 * restores what begin saved and, when multisampled, copies the multisampled target into the
 * texture. begin and end must be paired. A failure shows a message box and releases everything,
 * after which begin and end do nothing until create runs again.
 */
#include "gfx/render_texture.h"

#include <cstdio>

#include "app/display_settings.h"
#include "gfx/host.h"
#include "gfx/release.h"

void RenderTexture::create(int32_t newWidth, int32_t newHeight, uint8_t newMultisample, D3DFORMAT format) {
    // Released first so a second create keeps none of the old objects; the sizes are stored even
    // if creation then fails.
    release();
    width = newWidth;
    height = newHeight;
    multisample = newMultisample;
    std::printf("RenderTexture [W = %d    H = %d\n", width, height);

    auto fail = [this](const char* what) {
        MessageBoxA(nullptr, what, "RenderTexture", MB_OK);
        release();
    };
    if (!d3dDevice || width <= 0 || height <= 0) {
        fail("CreateTexture");
        return;
    }
    // The sample count comes from the display settings; the multisample argument only switches it
    // on.
    const D3DMULTISAMPLE_TYPE samples = (D3DMULTISAMPLE_TYPE)displaySettings.multiSampleType;
    const DWORD usage = multisample ? D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP : D3DUSAGE_RENDERTARGET;
    if (FAILED(d3dDevice->CreateTexture((UINT)width, (UINT)height, 1, usage, format, D3DPOOL_DEFAULT, &texture,
                                        nullptr))) {
        texture = nullptr;
        fail("CreateTexture");
        return;
    }
    // Without multisampling the scene draws straight into the texture's surface, so its
    // depth-stencil is single-sampled to match.
    if (!multisample) {
        if (FAILED(d3dDevice->CreateDepthStencilSurface((UINT)width, (UINT)height, D3DFMT_D24S8,
                                                        D3DMULTISAMPLE_NONE, 0, TRUE, &depthStencil, nullptr))) {
            depthStencil = nullptr;
            fail("CreateDepthStencil");
            return;
        }
    } else {
        std::printf("created ms depthstencil\n");
        if (FAILED(d3dDevice->CreateDepthStencilSurface((UINT)width, (UINT)height, D3DFMT_D24S8, samples, 0,
                                                        TRUE, &depthStencil, nullptr))) {
            depthStencil = nullptr;
            fail("CreateDepthStencil (ms)");
            return;
        }
        // A Direct3D 9 texture cannot be multisampled, so a multisampled scene draws into
        // msTarget, which end() copies into the texture's surface.
        if (FAILED(d3dDevice->CreateRenderTarget((UINT)width, (UINT)height, format, samples, 0, FALSE, &msTarget,
                                                 nullptr))) {
            msTarget = nullptr;
            fail("CreateRenderTarget (ms)");
            return;
        }
    }
    // Level 0 is the surface begin() targets and end() copies into; GetSurfaceLevel adds a
    // reference that release() drops.
    if (FAILED(texture->GetSurfaceLevel(0, &surface))) {
        surface = nullptr;
        fail("GetSurfaceLevel");
    }
}

void RenderTexture::createScaled(float scaleX, float scaleY, uint8_t newMultisample, D3DFORMAT format) {
    // Sizes follow the render size, cut toward zero: 1280 × 0.5 gives 640, 1001 × 0.5 gives 500.
    const auto scaledWidth = (int32_t)((double)displaySettings.renderWidth * (double)scaleX);
    const auto scaledHeight = (int32_t)((double)displaySettings.renderHeight * (double)scaleY);
    create(scaledWidth, scaledHeight, newMultisample, format);
}

void RenderTexture::begin() {
    // A render texture that was never created, or was released after a failure, has been
    // reported already: it leaves the device's targets alone and opens no scene.
    if (!surface || !d3dDevice || savedTarget)
        return;
    auto fail = [this](const char* what, const char* caption) {
        MessageBoxA(nullptr, what, caption, MB_OK);
        release();
    };
    // GetRenderTarget and GetDepthStencilSurface add a reference to what they return; end()
    // restores these and then drops the references. A set savedTarget also marks an open begin, so
    // a second begin before end returns early.
    if (FAILED(d3dDevice->GetRenderTarget(0, &savedTarget))) {
        savedTarget = nullptr;
        fail("GetRenderTarget", "RenderTexture");
        return;
    }
    if (FAILED(d3dDevice->GetDepthStencilSurface(&savedDepthStencil))) {
        savedDepthStencil = nullptr;
        fail("GetDepthStencil", "RenderTarget");
        return;
    }
    if (FAILED(d3dDevice->SetRenderTarget(0, multisample ? msTarget : surface))) {
        fail(multisample ? "SetRenderTarget (ms)" : "SetRenderTarget", "RenderTexture");
        return;
    }
    if (FAILED(d3dDevice->SetDepthStencilSurface(depthStencil))) {
        fail("SetDepthStencilSurface", "RenderTexture");
        return;
    }
    // The scene opens only after both targets are in place.
    d3dDevice->BeginScene();
}

void RenderTexture::end() {
    // Only a begin that opened its scene is closed.
    if (!savedTarget || !d3dDevice)
        return;
    auto fail = [this](const char* what) {
        MessageBoxA(nullptr, what, "RenderTexture", MB_OK);
        release();
    };
    // The scene closes before the saved targets come back.
    d3dDevice->EndScene();
    if (FAILED(d3dDevice->SetRenderTarget(0, savedTarget))) {
        fail("SetRenderTarget (End)");
        return;
    }
    if (FAILED(d3dDevice->SetDepthStencilSurface(savedDepthStencil))) {
        fail("SetDepthStencil (end)");
        return;
    }
    // The whole multisampled target is copied into the texture's surface at the same size, with no
    // filtering.
    if (multisample)
        d3dDevice->StretchRect(msTarget, nullptr, surface, nullptr, D3DTEXF_NONE);
    // Dropped only after restoring; a cleared savedTarget lets the next begin run.
    releaseHeld(savedDepthStencil);
    releaseHeld(savedTarget);
}

void RenderTexture::release() {
    releaseHeld(msTarget);
    releaseHeld(texture);
    releaseHeld(depthStencil);
    releaseHeld(surface);
    // The saved references are dropped too, so a failure between begin and end keeps none of them.
    releaseHeld(savedTarget);
    releaseHeld(savedDepthStencil);
}
