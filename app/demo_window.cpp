// The program's window, its window procedure, the Direct3D interface and device, and the
// frame-rate report.
#include "app/demo_window.h"

#include "app/display_settings.h"

#include <cstdio>

// The DemoWindow constructor creates d3d and D3D9Init creates d3dDevice. The destructor releases
// both and sets them back to null.
IDirect3D9* d3d = nullptr;
IDirect3DDevice9* d3dDevice = nullptr;
// open copies these from displaySettings before the device is made.
int WIDTH = 0;
int HEIGHT = 0;
int RENDERHEIGHT = 0;
// windowProc sets these to 1 on key-downs; they stay set until something else clears them.
uint8_t recompileShadersFlag = 0;
uint8_t reloadTexturesFlag = 0;
// endFrame increments this, and each multiple of 100 triggers the fps line.
int frameCount = 0;
std::function<bool()> quitGuard;

int64_t performanceCounter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

FrameTimer::FrameTimer() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // Seconds per counter tick: a 10 MHz counter gives 1e-7, so a difference in ticks times this
    // gives seconds.
    secondsPerTick = 1.0 / (double)frequency.QuadPart;
    start = counter();
}

float FrameTimer::elapsed() {
    // The difference is taken in integer ticks first, so long runs keep full precision until the
    // final cast to float.
    return (float)((double)(counter() - start) * secondsPerTick);
}

void FrameTimer::reset() {
    start = counter();
}

DemoWindow::DemoWindow() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        MessageBoxA(nullptr, "Failed Direct3DCreate9(SDK_VERSION)", "D3D9Init", MB_ICONWARNING);
}

DemoWindow::~DemoWindow() {
    // Releases in the reverse order of creation. Nulling the globals leaves other code a null test
    // in place of a released pointer.
    if (depthStencil) {
        depthStencil->Release();
        depthStencil = nullptr;
    }
    if (d3dDevice) {
        d3dDevice->Release();
        d3dDevice = nullptr;
    }
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
}

bool DemoWindow::open() {
    HWND window = nullptr;
    if (displaySettings.fullscreen) {
        // A plain system edit window is enough for a fullscreen device; it has no procedure
        // of ours, so the frame loop tests Escape itself.
        window = CreateWindowExA(0, "edit", "edit", WS_VISIBLE | ES_UPPERCASE, 0, 0, (int)displaySettings.width,
                                 (int)displaySettings.height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!window)
            MessageBoxA(nullptr, "CreateWindowExA", "Fucky stuff", MB_OK);
    } else {
        window = createClassWindow();
    }

    // COM is initialised on this thread before the device is made; a failure is only printed.
    if (FAILED(CoInitialize(nullptr)))
        std::printf("shit\n");

    // The published sizes are set even when window creation failed, before that failure is
    // reported below.
    HEIGHT = (int)displaySettings.height;
    WIDTH = (int)displaySettings.width;
    RENDERHEIGHT = (int)displaySettings.renderHeight;
    std::printf("HEIGHT = %f  WIDTH = %f  RENDERHEIGHT = %f\n", (double)HEIGHT, (double)WIDTH, (double)RENDERHEIGHT);

    if (displaySettings.fullscreen)
        ShowCursor(FALSE);

    if (!window) {
        MessageBoxA(nullptr, "CreateWindowEx()", "ERROR", MB_ICONWARNING);
        return false;
    }
    return D3D9Init(window);
}

bool DemoWindow::D3D9Init(HWND window) {
    // Without an interface no device can be made.
    if (!d3d) {
        MessageBoxA(nullptr, "CreateDevice", "Error::D3D9Init", MB_OK);
        return false;
    }

    D3DCAPS9 caps{};
    d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    // Hardware vertex processing is always requested. Missing hardware transform and lighting only
    // brings a warning, and a pure device is added when the adapter offers one.
    DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        MessageBoxA(nullptr, "No D3DDEVCAPS_HWTRANSFORMANDLIGHT (May Run Slow)", "D3D9CAPS", MB_OK);
    if ((caps.DevCaps & D3DDEVCAPS_PUREDEVICE) && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        flags |= D3DCREATE_PUREDEVICE;
    // A multithreaded device takes a lock around its calls so that more than one thread may use
    // it.
    flags |= D3DCREATE_MULTITHREADED;

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = displaySettings.width;
    pp.BackBufferHeight = displaySettings.height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    // With Windowed false in fullscreen, the back buffer's width and height set the display mode.
    pp.BackBufferCount = 3;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = displaySettings.fullscreen ? FALSE : TRUE;
    // An automatic depth-stencil is made with the device. D3D9Init then replaces it with
    // depthStencil, a separate surface of the same size.
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = 0;
    // The Vsync box asks for presentation without waiting for the retrace.
    pp.PresentationInterval = displaySettings.vsync ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;

    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &pp, &d3dDevice))) {
        // Set to null again so that later tests of d3dDevice see no device after a failed
        // creation.
        d3dDevice = nullptr;
        MessageBoxA(nullptr, "CreateDevice", "Error::D3D9Init", MB_OK);
        return false;
    }
    if (FAILED(d3dDevice->CreateDepthStencilSurface(displaySettings.width, displaySettings.height, D3DFMT_D24X8,
                                                    D3DMULTISAMPLE_NONE, 0, TRUE, &depthStencil, nullptr))) {
        depthStencil = nullptr;
        MessageBoxA(nullptr, "CreateDepthStencilSurface", "Error::D3D9Init", MB_OK);
        return false;
    }
    if (FAILED(d3dDevice->SetDepthStencilSurface(depthStencil))) {
        MessageBoxA(nullptr, "SetDepthStencilSurface", "Error::D3D9Init", MB_OK);
        return false;
    }
    return true;
}

void DemoWindow::endFrame() {
    ++frameCount;
    // The timer restarts every frame, so the line reports the last frame alone: 16.7 ms gives
    // about 60 fps.
    if (frameCount % 100 == 0) {
        float e = timer.elapsed();
        double ms = e * 1000.0;
        float e2 = timer.elapsed();
        double fps = 1.0 / e2;
        std::printf("fps = %f  ms = %f\n", fps, ms);
    }
    // Restarting here makes elapsed measure from one endFrame to the next.
    timer.reset();
}

HWND createClassWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = nullptr;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // COLOR_WINDOW + 1 is the Win32 way of giving a system colour as a class brush.
    wc.hbrBackground = (HBRUSH)(uintptr_t)(COLOR_WINDOW + 1);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "4k";
    wc.hIconSm = nullptr;
    if (!RegisterClassExA(&wc))
        return nullptr;

    RECT rect = {0, 0, (LONG)displaySettings.width, (LONG)displaySettings.height};
    // Grows the rectangle by the overlapped style's border and caption, so the outer size passed
    // to CreateWindowExA leaves exactly the mode's size inside.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, "4k", "Tovenmark", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    std::printf("hello!");
    if (window)
        ShowWindow(window, SW_SHOW);
    return window;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // Destroying the window posts WM_QUIT, which the host's message drain turns into the end
        // of the frame loop.
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        // The asynchronous state decides, not the message's key: a held T counts with any key.
        if (GetAsyncKeyState('R'))
            recompileShadersFlag = 1;
        if (GetAsyncKeyState('T'))
            reloadTexturesFlag = 1;
        // With a quit guard, the host asks it when the Escape key-down comes through its queue.
        if (GetAsyncKeyState(VK_ESCAPE)) {
            if (!quitGuard)
                PostQuitMessage(0);
            // Escape's key-down is consumed here in both cases, so DefWindowProcA never sees it.
            return 0;
        }
        break;
    case WM_CLOSE:
        // Returning without DefWindowProcA refuses the close. Otherwise DefWindowProcA destroys
        // the window, which leads to WM_DESTROY.
        if (quitGuard && !quitGuard())
            return 0;
        break;
    case WM_SYSCOMMAND:
        // Swallowing the screen-saver and monitor-power commands keeps the display from blanking
        // during the run.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
