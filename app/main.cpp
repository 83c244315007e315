// Program entry for both builds: settings dialog, window and device, content, music, sync
// tracks, then the frame loop until the music passes 129 seconds or ends, or the viewer quits.
// orlunde_console (ORLUNDE_DEVELOPMENT) has a console entry and serves the R and T hot keys;
// orlunde has the windowed entry WinMain and no reload steps.
#include "app/compile_prompt.h"
#include "app/content_root.h"
#include "app/demo_window.h"
#include "app/frame_loop.h"
#include "app/setup_dialog.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "platform/bass.h"
#include "platform/d3d9_gl.h"
#include "platform/heap_policy.h"
#include "platform/win32.h"
#include "platform/winmain.h"
#include "sync/device.h"
#include "sync/timer.h"
#include "sync/tune.h"
#if ORLUNDE_DEVELOPMENT
#include "app/workbench.h"
#endif

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

// The per-frame work around the sync tracks, on the real window, device and sound output.
struct DemoHost {
    DemoWindow& window;

    // The end screen's keys go to the frame as its input.
    static FrameInput input() {
        FrameInput keys;
        keys.reseedFeedback = GetAsyncKeyState('Q') != 0;
        keys.showRawFeedback = GetAsyncKeyState('E') != 0;
        return keys;
    }
    void drawFrame(float seconds) { ::drawFrame(seconds, input()); }
    void endFrame() { window.endFrame(); }

    void serveReloads() {
#if ORLUNDE_DEVELOPMENT
        // Textures before effects when both keys were pressed.
        if (reloadTexturesFlag == 1) {
            std::printf("Reloading textures\n");
            reloadTextures();
            std::printf("Reloading Done!\n");
            reloadTexturesFlag = 0;
        }
        if (recompileShadersFlag == 1) {
            std::printf("Recompiling Shaders...\n");
            recompileEffects();
            std::printf("Finished Compiling Shaders\n");
            recompileShadersFlag = 0;
        }
#endif
    }

    void updateAudio() { BASS_Update(0); }

    // Drains the whole queue, handing each message to `each` after it was dispatched; true when
    // a quit message came through, or an Escape key-down that `each` lets end the run.
    template <class Each>
    bool drainMessages(Each&& each) {
        bool quit = false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (msg.message == WM_QUIT) quit = true;
            if (each(msg)) quit = true;
        }
        return quit;
    }
    bool drainMessages() {
        return drainMessages([](const MSG& msg) { return msg.message == WM_KEYDOWN && (msg.wParam & 0xFFFF) == VK_ESCAPE; });
    }
};

#if ORLUNDE_DEVELOPMENT
// The development build's host: the workbench draws, reloads and takes the transport's keys,
// and once the transport has been used the end of the music holds the picture instead of
// ending the run.
struct WorkbenchHost : DemoHost {
    Workbench& bench;

    float frameRow() { return bench.frameRow(); }
    bool playsOnAtTheEnd() { return bench.holdsTheEnd(); }
    void drawFrame(float seconds) { bench.drawFrame(seconds, input()); }
    void serveReloads() {
        DemoHost::serveReloads();
        bench.serveReloads();
    }
    bool drainMessages() {
        return DemoHost::drainMessages([this](const MSG& msg) {
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            switch (msg.message) {
            case WM_KEYDOWN: {
                const unsigned key = unsigned(msg.wParam & 0xFFFF);
                const bool repeat = (msg.lParam & (LPARAM(KF_REPEAT) << 16)) != 0;
                // Escape leaves unless the track editor takes it, or unsaved edits keep the run.
                if (bench.keyDown(key, repeat, shift, GetKeyState(VK_CONTROL) < 0))
                    return false;
                return key == VK_ESCAPE && bench.mayLeave();
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_MOUSEMOVE:
                bench.mouse(msg.message, float(SHORT(LOWORD(msg.lParam))), float(SHORT(HIWORD(msg.lParam))), shift);
                break;
            case WM_MOUSEWHEEL:
                bench.mouse(msg.message, 0.0f, 0.0f, shift, GET_WHEEL_DELTA_WPARAM(msg.wParam) / WHEEL_DELTA);
                break;
            default: break;
            }
            return false;
        });
    }
};
#endif

int runDemo() {
    useReturningAllocator();
    try {
        enterContentRoot();
        DemoWindow window;
        if (!runSetupDialog()) return 0;
        if (!window.open()) std::printf("sorry, the window creation sucked\n");
        // Loading and every frame draw through the device: without one there is nothing to run.
        if (!d3dDevice) throw std::string("no Direct3D device: the demo cannot draw");

        setEffectFailureHandler(askToCompileAgain);
        loadDemo();

        if (!BASS_Init(1, 44100, 0, nullptr, nullptr)) throw std::string("failed to init bass");
        const HSTREAM stream = BASS_StreamCreateFile(FALSE, kMusicPath, 0, 0, BASS_STREAM_PRESCAN);
        if (!stream) throw std::string("failed to open tune");

        BassTimer timer(stream, kTempo, kRowsPerBeat);
        std::unique_ptr<sync::Device> device = createSyncDevice(kSyncBasePath, &timer);
        if (!device) throw std::string("something went wrong - failed to connect to host?");

        std::printf("size of : %i\n", kTrackNameCount);
        bindSyncTracks(*device);

        releaseLoadingMemory();
        BASS_Start();
        timer.play();

#if ORLUNDE_DEVELOPMENT
        Workbench bench(timer);
        quitGuard = [&bench] { return bench.mayLeave(); };
        struct ForgetGuard {
            ~ForgetGuard() { quitGuard = nullptr; }
        } forgetGuard;  // the window outlives the workbench
        WorkbenchHost host{{window}, bench};
#else
        DemoHost host{window};
#endif
        runFrameLoop(timer, *device, host);
        // A tune shorter than the demo ends it early: say when, so the cut is not taken for a crash.
        if (timer.musicEnded()) std::printf("the music ended at %.2f s\n", double(timer.getSeconds()));

        BASS_StreamFree(stream);
        BASS_Free();
        device.reset();
        return 0;  // the timer, then the window, go out of scope in that order
    } catch (const std::string& text) {
        std::fprintf(stderr, "*** error: %s\n", text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "*** error: %s\n", e.what());
    }
    return -1;
}

}  // namespace

#if ORLUNDE_DEVELOPMENT
int main(int, char**) {
    d3d9glWarnUnimplemented(true);  // a Direct3D call the stand-in lacks says so
    return runDemo();
}
#else
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return runDemo(); }
#endif
