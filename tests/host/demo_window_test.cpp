// The window procedure, the class window, the frame-rate line and the device under Xvfb.
#include "app/demo_window.h"

#include "app/display_settings.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Removes every pending message from this thread's queue, so that a later check sees only messages
// posted after it.
void drainQueue() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Empties the queue and reports whether any removed message was WM_QUIT. Because it drains, a
// second call sees only quits posted after the first.
bool quitPosted() {
    MSG m;
    bool quit = false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        quit = quit || m.message == WM_QUIT;
    return quit;
}

// Resets the global display settings to a windowed mode of the given size at 16:9. The target rect
// is computed with stdout captured and thrown away, so whatever it prints never reaches the test
// output.
void windowed(uint32_t width, uint32_t height) {
    displaySettings = DisplaySettings{};
    displaySettings.width = width;
    displaySettings.height = height;
    displaySettings.aspectRatio = 16.0f / 9.0f;
    testing::internal::CaptureStdout();
    displaySettings.computeTargetRect();
    testing::internal::GetCapturedStdout();
}

// Each test gets a fresh 320x240 window of class "4k", with both flags and the key state cleared.
// TearDown destroys the window if a test has not already done so, and unregisters the class so
// that the next SetUp can register it again.
class ClassWindow : public testing::Test {
protected:
    void SetUp() override {
        windowed(320, 240);
        recompileShadersFlag = 0;
        reloadTexturesFlag = 0;
        win32ResetKeyState();
        // The creation's output is kept in printed and checked by the first test.
        testing::internal::CaptureStdout();
        window = createClassWindow();
        printed = testing::internal::GetCapturedStdout();
        ASSERT_NE(window, nullptr);
        drainQueue();
        // Reset again after creation and draining, so that nothing those steps did to the key
        // state leaks into a test.
        win32ResetKeyState();
    }
    void TearDown() override {
        if (IsWindow(window))
            DestroyWindow(window);
        drainQueue();
        // Unregistering succeeds only while the class is still registered. A failure here means
        // the class was lost, and leaving it registered would make the next createClassWindow
        // return null.
        EXPECT_TRUE(UnregisterClassA("4k", nullptr));
    }
    HWND window = nullptr;
    std::string printed;
};

TEST_F(ClassWindow, ClientAreaIsTheModeAndTheWindowIsShownResizable) {
    EXPECT_EQ(printed, "hello!");
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    // The window is checked through the SDL window behind the handle: its title and its shown and
    // resizable flags.
    SDL_Window* sdl = win32SdlWindow(window);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Tovenmark");
    Uint32 flags = SDL_GetWindowFlags(sdl);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    // The class exists now: a second window of it cannot register again.
    testing::internal::CaptureStdout();
    EXPECT_EQ(createClassWindow(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// One key-down case. pressed lists up to two virtual keys, where 0 means none. recompile and
// reload are the flag values expected afterwards, and quit says whether a WM_QUIT must be posted.
struct KeyCase {
    const char* name;
    int pressed[2]; // keys pressed since the last query (0: none)
    uint8_t recompile, reload;
    bool quit;
};

// The flags follow the keys pressed before the message, not its wParam. For example, "T with
// Escape" expects reload 1, recompile 0 and a quit.
TEST_F(ClassWindow, KeyDownSetsFlagsFromTheAsynchronousKeyState) {
    const KeyCase cases[] = {
        {"no key", {0, 0}, 0, 0, false},
        {"R", {'R', 0}, 1, 0, false},
        {"T", {'T', 0}, 0, 1, false},
        {"R and T", {'R', 'T'}, 1, 1, false},
        {"Escape", {VK_ESCAPE, 0}, 0, 0, true},
        {"T with Escape", {'T', VK_ESCAPE}, 0, 1, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case because the procedure never resets them itself.
        recompileShadersFlag = 0;
        reloadTexturesFlag = 0;
        for (int vk : c.pressed)
            if (vk)
                win32SimulateKeyPress(vk);
        // The message's own key does not matter: 'A' here.
        EXPECT_EQ(windowProc(window, WM_KEYDOWN, 'A', 0), 0);
        EXPECT_EQ(recompileShadersFlag, c.recompile);
        EXPECT_EQ(reloadTexturesFlag, c.reload);
        // quitPosted also drains the queue, so the quit from an Escape case cannot carry over into
        // the next case.
        EXPECT_EQ(quitPosted(), c.quit);
    }
    // The procedure only ever sets the flags.
    recompileShadersFlag = 1;
    // No key is pressed here, so the flag can only stay 1 if the procedure does not write 0 to it.
    windowProc(window, WM_KEYDOWN, 'R', 0);
    EXPECT_EQ(recompileShadersFlag, 1);
    EXPECT_TRUE(IsWindow(window));
}

// Only the exact values SC_SCREENSAVE and SC_MONITORPOWER return 0 and keep the screen saver
// disabled. SC_SCREENSAVE | 2 falls through to default handling, which enables it.
TEST_F(ClassWindow, SystemCommandsForScreenSaverAndPowerAreSwallowedAsWholeValues) {
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(windowProc(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(windowProc(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 0);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    // Not the whole value: default handling, which lets the screen saver run.
    windowProc(window, WM_SYSCOMMAND, SC_SCREENSAVE | 2, 0);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // Disabled again so that later tests start with the screen saver off.
    SDL_DisableScreenSaver();
    EXPECT_FALSE(quitPosted());
}

TEST_F(ClassWindow, DestroyAndCloseEndInTheQuitMessage) {
    EXPECT_EQ(windowProc(window, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(quitPosted());
    EXPECT_TRUE(IsWindow(window)) << "WM_DESTROY only posts the quit";
    // Close through the system menu: default handling destroys the window, whose
    // WM_DESTROY posts the quit.
    EXPECT_EQ(windowProc(window, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    // True a second time, because the first quit was already drained at the earlier check.
    EXPECT_TRUE(quitPosted());
}

// A counter the tests move by hand, in milliseconds.
int64_t fakeMilliseconds = 0;
// With secondsPerTick at 0.001, each unit of this counter is one millisecond.
int64_t fakeCounter() { return fakeMilliseconds; }

// The counter must be swapped in before reset, so that the start time is read from the fake
// counter. Starting it at 1000 makes elapsed begin at exactly 0.
void useFakeCounter(FrameTimer& timer) {
    fakeMilliseconds = 1000;
    timer.counter = fakeCounter;
    timer.secondsPerTick = 0.001;
    timer.reset();
}

TEST(FrameTimer, MeasuresSinceTheLastReset) {
    FrameTimer real;
    EXPECT_GT(real.secondsPerTick, 0.0);
    SDL_Delay(30);
    EXPECT_GE(real.elapsed(), 0.025f);  // a sleep lasts at least as long as asked

    FrameTimer timer;
    useFakeCounter(timer);
    EXPECT_EQ(timer.elapsed(), 0.0f);
    fakeMilliseconds += 30;
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.030f);
    timer.reset();
    EXPECT_EQ(timer.elapsed(), 0.0f);
    fakeMilliseconds += 5;
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.005f);
}

// Only the timer is constructed inside raw storage, and depthStencil is set to null. endFrame
// therefore runs with no device behind it, while frameCount is a global reset here.
TEST(EndFrame, PrintsOneFpsLineOnEveryHundredthFrame) {
    DemoWindow* w = static_cast<DemoWindow*>(operator new(sizeof(DemoWindow)));
    // Only the frame bookkeeping is exercised: no Direct3D interface is made.
    new (&w->timer) FrameTimer();
    useFakeCounter(w->timer);
    w->depthStencil = nullptr;
    frameCount = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 99; ++i)
        w->endFrame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Each line describes the single frame just ended: 20 ms, then 10 ms.
    for (int frameMs : {20, 10}) {
        testing::internal::CaptureStdout();
        // One 20 ms frame makes frame 100, which prints fps 50 and ms 20. Then 100 frames of 10 ms
        // bring the count to frame 200, which prints fps 100 and ms 10.
        for (int i = 0; i < (frameMs == 20 ? 1 : 100); ++i) {
            fakeMilliseconds += frameMs;
            w->endFrame();
        }
        const std::string line = testing::internal::GetCapturedStdout();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex("fps = ([0-9.]+)  ms = ([0-9.]+)\n"))) << line;
        EXPECT_NEAR(std::stod(m[2]), frameMs, 1e-3) << line;
        EXPECT_NEAR(std::stod(m[1]), 1000.0 / frameMs, 1e-3) << line;
    }
    // The count is 99 + 1 + 100 = 200.
    EXPECT_EQ(frameCount, 200);
    operator delete(w);
}

TEST(DemoWindow, OpensAWindowedDeviceWithItsOwnDepthSurfaceAndReleasesAll) {
    windowed(640, 480);
    displaySettings.aspectRatio = 4.0f / 3.0f;
    // The render height is set by hand to 360; open prints it back together with the mode.
    displaySettings.renderHeight = 360;
    {
        DemoWindow demo;
        ASSERT_NE(d3d, nullptr);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(demo.open());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "hello!HEIGHT = 480.000000  WIDTH = 640.000000  RENDERHEIGHT = 360.000000\n");
        EXPECT_EQ(WIDTH, 640);
        EXPECT_EQ(HEIGHT, 480);
        EXPECT_EQ(RENDERHEIGHT, 360);
        ASSERT_NE(d3dDevice, nullptr);
        D3DDEVICE_CREATION_PARAMETERS cp{};
        ASSERT_EQ(d3dDevice->GetCreationParameters(&cp), D3D_OK);
        // The pure-device bit is masked out, so the check holds whether or not the device was
        // created with it.
        EXPECT_EQ(cp.BehaviorFlags & ~D3DCREATE_PUREDEVICE, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(d3dDevice->GetDepthStencilSurface(&depth), D3D_OK);
        EXPECT_EQ(depth, demo.depthStencil);
        D3DSURFACE_DESC desc{};
        depth->GetDesc(&desc);
        EXPECT_EQ(desc.Format, D3DFMT_D24X8);
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
        depth->Release();
        EXPECT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The viewer may resize the window; the back buffer keeps the mode's size.
        D3DDEVICE_CREATION_PARAMETERS cp2{};
        d3dDevice->GetCreationParameters(&cp2);
        // The SDL window is resized and its pending messages are dispatched; a Present is then
        // made before the back buffer's size is read.
        SDL_SetWindowSize(win32SdlWindow(cp2.hFocusWindow), 500, 300);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        EXPECT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        back->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
        back->Release();
    }
    // Leaving the block destroyed demo, which left both global interfaces null.
    EXPECT_EQ(d3d, nullptr);
    EXPECT_EQ(d3dDevice, nullptr);
}

TEST(DemoWindow, DefaultChoicesGiveAFullscreenDevicePresentingImmediately) {
    displaySettings = DisplaySettings{};
    displaySettings.width = 800;
    displaySettings.height = 600;
    displaySettings.fullscreen = 1;
    displaySettings.vsync = 1;
    testing::internal::CaptureStdout();
    displaySettings.computeTargetRect();
    DemoWindow demo;
    bool opened = demo.open();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened);
    EXPECT_EQ(out, "HEIGHT = 600.000000  WIDTH = 800.000000  RENDERHEIGHT = 450.000000\n");
    // vsync is set to 1, yet the swap interval must be 0.
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    D3DDEVICE_CREATION_PARAMETERS cp{};
    d3dDevice->GetCreationParameters(&cp);
    SDL_Window* sdl = win32SdlWindow(cp.hFocusWindow);
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
}

TEST(DemoWindow, FailedDeviceIsReportedAndLeavesNoDevice) {
    windowed(320, 240);
    DemoWindow demo;
    ASSERT_NE(d3d, nullptr);
    // A handle that names no window of ours: CreateDevice refuses it.
    int notAWindow = 0;
    testing::internal::CaptureStderr();
    // A pointer to a local int stands where a window handle goes. The failure must show up as a
    // MessageBox line on stderr and leave both device pointers null.
    bool made = demo.D3D9Init(reinterpret_cast<HWND>(&notAWindow));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(made);
    EXPECT_NE(err.find("MessageBox [Error::D3D9Init] CreateDevice\n"), std::string::npos) << err;
    EXPECT_EQ(d3dDevice, nullptr);
    EXPECT_EQ(demo.depthStencil, nullptr);
}

} // namespace
