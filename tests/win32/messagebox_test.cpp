#include "platform/win32.h"
#include "tests/support/scratch_dir.h"
#include "x11_probe.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct BoxCase {
    UINT type;
    int answer;
};

TEST(MessageBox, StderrModeWritesOneLineAndAnswersTheDefaultButton) {
    ASSERT_STREQ(std::getenv("ORLUNDE_MESSAGEBOX"), "stderr");
    const BoxCase cases[] = {
        {MB_OK, IDOK},
        {MB_ICONWARNING, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const BoxCase& c : cases) {
        testing::internal::CaptureStderr();
        int answer = MessageBoxA(nullptr, "CreateTexture", "RenderTexture", c.type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [RenderTexture] CreateTexture\n");
        EXPECT_EQ(answer, c.answer) << "type " << c.type;
    }
}

TEST(MessageBox, LineBreaksAndMissingStringsKeepItOneLine) {
    testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "two\nlines\r", "Cap", MB_OK);
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [Cap] two lines \nMessageBox [Error] \n");
}

TEST(MessageBox, WithoutADisplayTheLineIsWrittenAndTheCallReturns) {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("ORLUNDE_MESSAGEBOX");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "CreateDevice", "Error::D3D9Init", MB_OK);
    std::string err = testing::internal::GetCapturedStderr();
    setenv("ORLUNDE_MESSAGEBOX", "stderr", 1);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(err.find("MessageBox [Error::D3D9Init] CreateDevice\n"), std::string::npos) << err;
    EXPECT_EQ(answer, IDOK);
}

struct ViewerCase {
    UINT type;
    const char* key;  // an xdotool key name
    int answer;
};

// Shows one real box per case on the X server and answers it from the keyboard as a viewer
// would, with ORLUNDE_MESSAGEBOX set to `mode` (null: unset) meanwhile.
void answerBoxes(const char* mode, const char* tag, const std::vector<ViewerCase>& cases) {
    if (mode)
        setenv("ORLUNDE_MESSAGEBOX", mode, 1);
    else
        unsetenv("ORLUNDE_MESSAGEBOX");
    const std::filesystem::path dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    int n = 0;
    for (const ViewerCase& c : cases) {
        // Each box has its own caption: a helper still pressing keys for an earlier box must
        // not answer this one.
        std::string caption = std::string(tag) + " box " + std::to_string(++n);
        const std::string done = (dir / ("helper-" + std::to_string(n))).string();
        // xdotool's search misses SDL's box windows: find it in the window tree instead. The
        // box may be listed before it is mapped and able to take the focus, so the keys are
        // pressed again every few seconds while it stays open, until a generous limit. The
        // helper says when it has stopped, so that no key of it can reach the next box.
        std::string answer = "(for i in $(seq 600); do id=$(xwininfo -root -tree | awk '/\"" + caption +
                             "\"/ {print $1; exit}'); [ -n \"$id\" ] && break; sleep 0.1; done;"
                             " shown() { xwininfo -id $id 2> /dev/null | grep -q '\"" + caption + "\"'; };"
                             " for t in $(seq 20); do shown || break; xdotool windowfocus --sync $id key --delay 100 " +
                             c.key + "; for w in $(seq 15); do shown || break; sleep 0.2; done; done;"
                             " touch '" + done + "') > /dev/null 2>&1 &";
        ASSERT_EQ(std::system(answer.c_str()), 0);
        testing::internal::CaptureStderr();
        int result = MessageBoxA(nullptr, "Answer me: a line long enough to wrap once it is drawn by the dialog "
                                 "view, and a second line\nbelow it.", caption.c_str(), c.type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a shown box writes no line";
        EXPECT_EQ(result, c.answer) << caption << ": " << c.key;
        for (int wait = 0; wait < 600 && !std::filesystem::exists(done); ++wait)
            SDL_Delay(50);
    }
    setenv("ORLUNDE_MESSAGEBOX", "stderr", 1);
}

// SDL's native box where the X server can show it, else the same box drawn by the dialog view.
TEST(MessageBox, RealBoxWaitsForTheViewersAnswer) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    answerBoxes(nullptr, "Viewer",
                {
                    {MB_OK, "Return", IDOK},
                    {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
                    {MB_OKCANCEL | MB_ICONWARNING, "Escape", IDCANCEL},
                });
}

// The box the dialog view draws where the native one cannot be shown: Enter presses the
// default button, Escape answers Cancel or an OK box's OK, the close box (Alt+F4) answers like
// Escape. (Single keys only: the helper presses again while the box stays open, and a press
// lost while the focus settles must not leave half a sequence behind.) A GL context current
// before (a running device's) is current again afterwards. Waiting for the viewer sends no X
// event to a window of the process: one that reaches a box after the key that closed it ends
// the process with an X error.
TEST(MessageBox, DrawnBoxAnswersTheKeysOfItsType) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* device = SDL_CreateWindow("device", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(device, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(device);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(device, context), 0);
    const int sentBefore = x11EventsSentToWindows();
    answerBoxes("dialog", "Drawn",
                {
                    {MB_OK, "Return", IDOK},
                    {MB_OK | MB_ICONERROR, "Escape", IDOK},
                    {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
                    {MB_YESNOCANCEL | MB_DEFBUTTON3, "Return", IDCANCEL},
                    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "Return", IDRETRY},
                    {MB_YESNOCANCEL, "Escape", IDCANCEL},
                    {MB_OKCANCEL | MB_ICONWARNING, "Escape", IDCANCEL},
                    {MB_RETRYCANCEL, "alt+F4", IDCANCEL},
                    {MB_OK, "alt+F4", IDOK},
                });
    EXPECT_EQ(x11EventsSentToWindows(), sentBefore);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), device);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(device);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
