// Windows and messages from real SDL/X11 events under Xvfb.
#include "platform/win32.h"
#include "x11_probe.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// One entry per call to probeProc, holding the message and its wParam, so tests can check which
// messages reached the window procedure and in what order.
struct Seen {
    UINT message;
    WPARAM wParam;
};
// Filled by probeProc. It is cleared in SetUp and at the start of each round of the close test, so
// it only holds calls from the current test or round.
std::vector<Seen> procLog;

// Records every message, then hands it to DefWindowProcA. On WM_DESTROY it also posts a quit with
// code 7; the close test checks that 7 as WM_QUIT's wParam, and the destroy test finds that quit
// left in the queue.
LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    procLog.push_back({message, wParam});
    if (message == WM_DESTROY)
        PostQuitMessage(7);
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public testing::Test {
protected:
    // Clears the log, the key state and any messages still queued from earlier tests, so each test
    // starts from an empty queue. It then registers the "probe" class that open() creates windows
    // of.
    void SetUp() override {
        procLog.clear();
        win32ResetKeyState();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = probeProc;
        wc.lpszClassName = "probe";
        // Registering a name that is already taken returns 0 (the Win32Classes test relies on
        // this), so TearDown has to unregister "probe" for the next test's SetUp to pass.
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    // Destroys the window only if the test left one open. Tests that destroy it themselves set
    // window to nullptr so it is not destroyed twice.
    void TearDown() override {
        if (window)
            DestroyWindow(window);
        EXPECT_TRUE(UnregisterClassA("probe", nullptr));
    }

    // Grows the rect by the frame the style adds, so the client area comes out clientW x clientH.
    // For example, 400 x 300 with WS_OVERLAPPEDWINDOW gives a larger outer size whose client rect
    // the size test checks is still 400 x 300. The handle is kept in window for TearDown.
    HWND open(int clientW = 320, int clientH = 240, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
        RECT r{0, 0, clientW, clientH};
        AdjustWindowRect(&r, style, FALSE);
        window = CreateWindowExA(0, "probe", "probe", style, 10, 10, r.right - r.left, r.bottom - r.top, nullptr,
                                 nullptr, nullptr, nullptr);
        return window;
    }

    // Gives 0 when the SDL window is not an X11 window, since that is what x11WindowOf returns
    // then.
    unsigned long xWindow() { return x11WindowOf(win32SdlWindow(window)); }

    // Gives the window the keyboard focus, then types with XTEST as a viewer would. Keys typed
    // before the window has taken the focus reach nobody: a Shift press goes first, again
    // until it arrives.
    void type(const std::string& keys) {
        // --sync makes xdotool wait until the focus has arrived. Its output is discarded; a
        // non-zero exit means focusing failed and the loop below tries again.
        const std::string focus = "xdotool windowfocus --sync " + std::to_string(xWindow()) + " > /dev/null 2>&1";
        bool ready = false;
        // Up to 20 tries. Each try either pumps for 100 ms after a failed focus, or sends a lone
        // Shift and waits up to a second for its WM_KEYUP.
        for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
            if (std::system(focus.c_str()) != 0) {
                // Pumping while waiting keeps the queue drained. The predicate never holds, so
                // only the 100 ms limit ends it.
                pump([](const MSG&) { return false; }, 100);
                continue;
            }
            ASSERT_EQ(std::system("xdotool key shift"), 0);
            const std::vector<MSG> seen =
                pump([](const MSG& m) { return m.message == WM_KEYUP && m.wParam == VK_SHIFT; }, 1000);
            // Counts as ready only if the last message pumped is Shift's key-up. The pump returns
            // on exactly that message, so anything else means the second ran out.
            ready = !seen.empty() && seen.back().message == WM_KEYUP && seen.back().wParam == VK_SHIFT;
        }
        ASSERT_TRUE(ready) << "keys never reached the window";
        // --delay 20 spaces the typed keys 20 ms apart.
        ASSERT_EQ(std::system(("xdotool key --delay 20 " + keys).c_str()), 0);
    }

    // Runs a message loop like the frame loop's until `done` holds or `ms` milliseconds pass.
    std::vector<MSG> pump(const std::function<bool(const MSG&)>& done, Uint32 ms = 20000) {
        std::vector<MSG> seen;
        // The deadline is in SDL ticks. The 20 s default is a ceiling, so a message that never
        // comes makes an expectation fail instead of hanging the test.
        Uint32 until = SDL_GetTicks() + ms;
        while (SDL_GetTicks() < until) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                // Each message is translated, so WM_CHAR follows the key-downs, and dispatched
                // before `done` sees it. probeProc has therefore already run, and the key state
                // matches that message when the predicate reads it.
                TranslateMessage(&m);
                DispatchMessageA(&m);
                seen.push_back(m);
                if (done(m))
                    return seen;
            }
            // Sleeps 5 ms between drains once the queue is empty.
            SDL_Delay(5);
        }
        return seen;
    }

    HWND window = nullptr;
};

// Expects one WM_KEYDOWN per key, in typing order, with VK_SHIFT for the shift in shift+a. WM_CHAR
// comes only for keys that make a character: Left, F5 and Shift give none, Escape gives 0x1B and
// Return gives '\r'.
TEST_F(WindowTest, KeysTypedIntoTheWindowArriveAsKeyDownsWithVirtualKeys) {
    ASSERT_NE(open(), nullptr);
    type("Escape r 5 Return space Tab Left F5 shift+a");
    std::vector<WPARAM> downs;
    std::vector<WPARAM> chars;
    pump([&](const MSG& m) {
        if (m.message == WM_KEYDOWN) {
            EXPECT_EQ(m.hwnd, window);
            downs.push_back(m.wParam);
        }
        if (m.message == WM_CHAR)
            chars.push_back(m.wParam);
        // Stops on the key-up of A, the last key typed, so every earlier message has been seen by
        // then.
        return m.message == WM_KEYUP && m.wParam == 'A';
    });
    std::vector<WPARAM> expected = {VK_ESCAPE, 'R', '5', VK_RETURN, VK_SPACE, VK_TAB, VK_LEFT, VK_F5, VK_SHIFT, 'A'};
    EXPECT_EQ(downs, expected);
    // Characters follow case: a plain r gives 'r' and shift+a gives 'A'. The virtual-key codes
    // above are upper case either way ('R', 'A').
    std::vector<WPARAM> expectedChars = {VK_ESCAPE, 'r', '5', '\r', ' ', '\t', 'A'};
    EXPECT_EQ(chars, expectedChars);
    // Pressed since the last query, though released by now; the query clears it.
    EXPECT_NE(GetAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    // Q was never typed, so it reads 0.
    EXPECT_EQ(GetAsyncKeyState('Q'), 0);
}

// Ctrl and Shift as they were when each key was typed, though every key is up again by the
// time the queue is read; and the wheel, a notch each way.
TEST_F(WindowTest, KeyStateFollowsTheRetrievedMessagesAndTheWheelTurnsInNotches) {
    ASSERT_NE(open(), nullptr);
    type("ctrl+s shift+Down Down");
    std::vector<std::string> downs;
    pump([&](const MSG& m) {
        // Modifier presses are left out. GetKeyState is read inside the predicate, right after the
        // message is dispatched, so it reports the modifiers as of that message.
        if (m.message == WM_KEYDOWN && m.wParam != VK_CONTROL && m.wParam != VK_SHIFT)
            downs.push_back(std::to_string(m.wParam) + (GetKeyState(VK_CONTROL) < 0 ? " ctrl" : "") +
                            (GetKeyState(VK_SHIFT) < 0 ? " shift" : ""));
        // Also requires three recorded downs. Down's key-up first appears after shift+Down, when
        // only two are recorded, and must not end the pump there.
        return m.message == WM_KEYUP && m.wParam == VK_DOWN && downs.size() == 3;
    });
    // 83 is 'S' and 40 is VK_DOWN.
    EXPECT_EQ(downs, (std::vector<std::string>{"83 ctrl", "40 shift", "40"}));

    // X buttons 4 and 5 are the wheel's two directions. The pointer is moved into the window first
    // so the clicks land on it.
    const std::string wheel = "xdotool mousemove --window " + std::to_string(xWindow()) + " 20 20 click 4 click 5";
    ASSERT_EQ(std::system(wheel.c_str()), 0);
    std::vector<int> turns;
    pump([&](const MSG& m) {
        if (m.message == WM_MOUSEWHEEL)
            turns.push_back(GET_WHEEL_DELTA_WPARAM(m.wParam));
        return turns.size() == 2;
    });
    // Each notch is one WHEEL_DELTA: positive for button 4, negative for button 5.
    EXPECT_EQ(turns, (std::vector<int>{WHEEL_DELTA, -WHEEL_DELTA}));
}

// Focuses the window and presses t without releasing it, so the key is still down when queried.
TEST_F(WindowTest, HeldKeyReadsAsDownUntilReleased) {
    ASSERT_NE(open(), nullptr);
    std::string focus = "xdotool windowfocus --sync " + std::to_string(xWindow()) + " keydown t";
    ASSERT_EQ(std::system(focus.c_str()), 0);
    pump([](const MSG& m) { return m.message == WM_KEYDOWN; });
    // Bit 0x8000 means the key is down now, and bit 1 means it was pressed since the last query.
    // The first query returns both; the second returns only 0x8000, because the first query
    // cleared the press bit.
    EXPECT_EQ(GetAsyncKeyState('T') & 0x8001, 0x8001);
    EXPECT_EQ(GetAsyncKeyState('T') & 0x8001, 0x8000);
    ASSERT_EQ(std::system("xdotool keyup t"), 0);
    pump([](const MSG& m) { return m.message == WM_KEYUP; });
    // After the release the down bit is gone, and the press bit was already taken by the queries
    // above, so the whole value is 0.
    EXPECT_EQ(GetAsyncKeyState('T'), 0);
}

// Picks the close-related messages out of procLog in arrival order and drops everything else the
// procedure saw.
std::vector<UINT> closeChain() {
    std::vector<UINT> chain;
    for (const Seen& s : procLog)
        if (s.message == WM_SYSCOMMAND || s.message == WM_CLOSE || s.message == WM_DESTROY)
            chain.push_back(s.message);
    return chain;
}

// Runs twice on a fresh window each time: first through the window manager's close request, then
// through alt+F4.
TEST_F(WindowTest, CloseBoxAndAltF4RunCloseThenDestroyThenQuit) {
    for (int viaKeys = 0; viaKeys < 2; ++viaKeys) {
        procLog.clear();
        ASSERT_NE(open(), nullptr);
        // The count is taken before the close, so the check below shows that exactly this window
        // was removed.
        int before = win32WindowCount();
        if (viaKeys)
            type("alt+F4");
        else
            ASSERT_TRUE(x11RequestClose(xWindow()));
        // Dispatch carries WM_SYSCOMMAND to DefWindowProcA through probeProc. The expected chain
        // then continues with WM_CLOSE and WM_DESTROY, whose handling posts the quit with code 7.
        std::vector<MSG> seen = pump([](const MSG& m) { return m.message == WM_QUIT; });
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().message, (UINT)WM_QUIT) << "via keys " << viaKeys;
        EXPECT_EQ(seen.back().wParam, 7u);
        EXPECT_EQ(closeChain(), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY})) << "via keys " << viaKeys;
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(win32WindowCount(), before - 1);
        // The window is already destroyed, so TearDown must not destroy it again, and the next
        // round's open() takes its place.
        window = nullptr;
    }
}

// Tries four styles. Only WS_OVERLAPPEDWINDOW is checked for a frame on every side, with the top
// reaching further out than the left.
TEST_F(WindowTest, ClientAreaIsTheRequestedSizeInsideTheAdjustedRect) {
    const DWORD styles[] = {WS_OVERLAPPEDWINDOW, WS_POPUP, WS_CAPTION | WS_SYSMENU, WS_POPUP | WS_BORDER};
    for (DWORD style : styles) {
        RECT r{0, 0, 400, 300};
        AdjustWindowRect(&r, style, FALSE);
        if (style == WS_OVERLAPPEDWINDOW) {
            EXPECT_TRUE(r.left < 0 && r.top < r.left && r.right > 400 && r.bottom > 300);
        }
        ASSERT_NE(open(400, 300, style), nullptr);
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        // std::hex prints the style in hexadecimal when an expectation fails.
        EXPECT_EQ(client.right, 400) << std::hex << style;
        EXPECT_EQ(client.bottom, 300) << std::hex << style;
        int w = 0, h = 0;
        // The SDL window itself is also expected to be exactly the client size, not the outer
        // size.
        SDL_GetWindowSize(win32SdlWindow(window), &w, &h);
        EXPECT_EQ(w, 400);
        EXPECT_EQ(h, 300);
        // Destroyed inside the loop because every round opens a new window, and TearDown only sees
        // the last handle.
        DestroyWindow(window);
        window = nullptr;
    }
}

// Expects WM_CREATE and then WM_SIZE to reach the procedure during CreateWindowExA, before any
// pumping. It also expects an OpenGL SDL window behind the handle, lookups that work both ways,
// nullptr mapping to nullptr, and the screen saver switched off.
TEST_F(WindowTest, CreationSendsCreateAndSizeAndHandlesMapBothWays) {
    ASSERT_NE(open(), nullptr);
    ASSERT_GE(procLog.size(), 2u);
    EXPECT_EQ(procLog[0].message, (UINT)WM_CREATE);
    EXPECT_EQ(procLog[1].message, (UINT)WM_SIZE);
    SDL_Window* sdl = win32SdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    EXPECT_EQ(win32WindowFromSdl(sdl), window);
    EXPECT_EQ(win32SdlWindow(nullptr), nullptr);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

TEST_F(WindowTest, PostedMessagesKeepOrderFiltersAndQuitComesLast) {
    ASSERT_NE(open(), nullptr);
    // Drains whatever window creation queued, so only the messages posted below remain.
    pump([](const MSG&) { return false; }, 100);
    // The quit is posted first, but it is expected to come out after every posted message.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 3, 3, 0));
    MSG m{};
    // Window filter and range filter.
    ASSERT_TRUE(PeekMessageA(&m, window, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 3u);
    // PM_NOREMOVE left the message with wParam 3 in place. The unfiltered removals for this window
    // return 1, then 3, skipping the thread message that was posted with a null window.
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 3);
    EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE)) << "WM_QUIT reaches unfiltered calls only";
    // The thread message is still queued and carries a null hwnd; dispatching it is expected to
    // return 0.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 2);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageA(&m), 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // Nothing is left once the quit has been removed.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, DestroyedWindowLosesItsMessagesAndRefusesCalls) {
    ASSERT_NE(open(), nullptr);
    pump([](const MSG&) { return false; }, 100);
    // Posted to the window before it is destroyed. Afterwards it is expected to be gone from the
    // queue, leaving only the quit posted by probeProc.
    PostMessageA(window, WM_USER, 0, 0);
    HWND stale = window;
    ASSERT_TRUE(DestroyWindow(window));
    window = nullptr;
    MSG m{};
    EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // the quit posted by WM_DESTROY
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // Every call on the stale handle fails and SendMessageA returns 0. An address that was never a
    // window is not a window either.
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0));
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_EQ(SendMessageA(stale, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow((HWND)&m));
}

// The test never registers the edit class, yet creation succeeds and gives a fullscreen SDL
// window. probeProc never sees its messages, while its key-downs still reach the queue addressed
// to it.
TEST_F(WindowTest, EditWindowCoversTheScreenAndItsKeysStillReachTheQueue) {
    window = CreateWindowExA(0, "edit", "edit", WS_VISIBLE | ES_UPPERCASE, 0, 0, 640, 480, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(win32SdlWindow(window)) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(procLog.empty());
    type("Escape");
    std::vector<MSG> seen = pump([](const MSG& m) { return m.message == WM_KEYDOWN; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().wParam, (WPARAM)VK_ESCAPE);
    EXPECT_EQ(seen.back().hwnd, window);
    EXPECT_TRUE(procLog.empty()) << "the edit class has no procedure of ours";
}

// Only DefWindowProcA's handling of SC_SCREENSAVE turns the screen saver on. It is switched off
// again at the end so the state does not carry into later tests.
TEST_F(WindowTest, ScreenSaverRequestIsGrantedByDefaultHandlingOnly) {
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    SDL_DisableScreenSaver();
}

// Needs no window. A simulated press sets only the press bit (1), which one query clears. Codes 0,
// 256 and -1 all read 0.
TEST(Win32Keys, SimulatedPressCountsOnceAndBadCodesReadZero) {
    win32ResetKeyState();
    win32SimulateKeyPress('N');
    EXPECT_EQ(GetAsyncKeyState('N'), 1);
    EXPECT_EQ(GetAsyncKeyState('N'), 0);
    EXPECT_EQ(GetAsyncKeyState(0), 0);
    EXPECT_EQ(GetAsyncKeyState(256), 0);
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
}

// Registering an existing name fails whatever its case, and unregistering accepts any case. A
// cbSize other than sizeof(WNDCLASSEXA), a null structure and an unknown class name all fail.
TEST(Win32Classes, RegistrationRulesAndUnknownClasses) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = probeProc;
    wc.lpszClassName = "Twice";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(RegisterClassExA(&wc), 0) << "already registered";
    wc.lpszClassName = "twice";
    EXPECT_EQ(RegisterClassExA(&wc), 0) << "class names ignore case";
    EXPECT_TRUE(UnregisterClassA("TWICE", nullptr));
    wc.cbSize = 48;
    EXPECT_EQ(RegisterClassExA(&wc), 0) << "wrong structure size";
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    EXPECT_EQ(CreateWindowExA(0, "nosuchclass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

TEST(Win32System, CounterAndComInitialisation) {
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    SDL_Delay(20);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Ticks are turned into seconds by dividing by the frequency. For example, 20 ms at a
    // frequency of 1,000,000 is 20000 ticks, which gives 0.02.
    double seconds = (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
    // A sleep lasts at least as long as asked; the upper bound only catches a wrong scale.
    EXPECT_GT(seconds, 0.015);
    EXPECT_LT(seconds, 10.0);
    // The first CoInitialize returns S_OK and a repeat returns S_FALSE; a null counter pointer
    // makes the query fail.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

} // namespace
