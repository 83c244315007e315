/*
 * A gtest global environment gives the whole test program one window and Direct3D device: before
 * any test it registers a window class, opens a window whose client area is kTestWidth x
 * kTestHeight, creates a windowed hardware device into the global d3dDevice and sizes
 * displaySettings to match. After all tests it releases the device and Direct3D and destroys the
 * window. The host's size globals are defined here at the test size, beside two file helpers for
 * the tests.
 */
#include "app/display_settings.h"
#include "device_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d9_gl.h"
#include "tests/support/scratch_dir.h"

// Null until the environment's SetUp succeeds and null again after TearDown, so a test that runs
// after a failed SetUp sees null.
IDirect3DDevice9* d3dDevice = nullptr;
// The host's size globals start at the back-buffer size, with RENDERHEIGHT equal to HEIGHT.
int WIDTH = kTestWidth;
int HEIGHT = kTestHeight;
int RENDERHEIGHT = kTestHeight;
DisplaySettings displaySettings;

namespace {

// Forwards every message to the default handler; the tests need a window, not its input.
LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class DeviceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = testWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "gfx_tests";
        RegisterClassExA(&windowClass);
        // AdjustWindowRect widens the rect by the frame and title bar, so the outer size passed to
        // CreateWindowExA leaves a client area of exactly kTestWidth x kTestHeight, matching the
        // back buffer.
        RECT rect{0, 0, kTestWidth, kTestHeight};
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        window_ = CreateWindowExA(0, "gfx_tests", "gfx tests", WS_OVERLAPPEDWINDOW, 0, 0, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance, nullptr);
        // A failed ASSERT returns from SetUp at once, so the later steps are skipped and d3dDevice
        // stays null.
        ASSERT_NE(window_, nullptr) << "no window (is a display running?)";
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr) << "no Direct3D (is a display with GL 4.5 running?)";

        D3DPRESENT_PARAMETERS present{};
        present.BackBufferWidth = kTestWidth;
        present.BackBufferHeight = kTestHeight;
        present.BackBufferFormat = D3DFMT_X8R8G8B8;
        present.BackBufferCount = 1;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.hDeviceWindow = window_;
        present.Windowed = TRUE;
        present.EnableAutoDepthStencil = TRUE;
        present.AutoDepthStencilFormat = D3DFMT_D24S8;
        present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The immediate presentation interval keeps Present from waiting for a display refresh
        // during the tests.
        const HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &d3dDevice);
        ASSERT_TRUE(SUCCEEDED(hr) && d3dDevice) << "CreateDevice failed: " << std::hex << hr;
        displaySettings.width = displaySettings.renderWidth = kTestWidth;
        displaySettings.height = displaySettings.renderHeight = kTestHeight;
    }

    // The device goes before the Direct3D object that made it, then the window; each step checks
    // for null, so TearDown also runs after a SetUp that stopped partway.
    void TearDown() override {
        if (d3dDevice)
            d3dDevice->Release();
        d3dDevice = nullptr;
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }

private:
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
};

// Registered during static initialisation, so gtest owns it and runs its SetUp before the first
// test.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

// Writes the bytes as given, with no newline translation; if the file cannot be opened nothing
// happens and no error is reported.
void writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string tempPath(const std::string& name) { return scratchPath(name); }
