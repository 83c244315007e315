// Win32 stand-in: MessageBoxA.
// Implements: a modal message box with the caption, text, button set, default button and icon
//   kind of the MB_* type, answering the ID* of the button chosen (Enter: the focused button,
//   at first the default one; Escape and the close box: Cancel, or the only button of an OK
//   box). SDL's native box is shown where it works; where it cannot be (an X server without
//   the core fonts, for one) the same box is drawn by the dialog view the setup dialog uses.
//   ORLUNDE_MESSAGEBOX=stderr writes one line to standard error and answers the default button
//   at once (for tests and CI), as does every box when no window can open at all;
//   ORLUNDE_MESSAGEBOX=dialog skips the native box.
// Leaves out: owner windows (every box is unowned), MB_HELP, custom icons, MB_SETFOREGROUND;
//   the drawn box shows no icon.
#include "platform/win32.h"
#include "platform/win32_dialog.h"
#include "platform/win32_dialog_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Button {
    int id;
    const char* label;
};

// The buttons of an MB_* type in their on-screen order; returns how many there are.
int buttonsFor(UINT type, Button out[3]) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        out[0] = {IDOK, "OK"};
        out[1] = {IDCANCEL, "Cancel"};
        return 2;
    case MB_ABORTRETRYIGNORE:
        out[0] = {IDABORT, "Abort"};
        out[1] = {IDRETRY, "Retry"};
        out[2] = {IDIGNORE, "Ignore"};
        return 3;
    case MB_YESNOCANCEL:
        out[0] = {IDYES, "Yes"};
        out[1] = {IDNO, "No"};
        out[2] = {IDCANCEL, "Cancel"};
        return 3;
    case MB_YESNO:
        out[0] = {IDYES, "Yes"};
        out[1] = {IDNO, "No"};
        return 2;
    case MB_RETRYCANCEL:
        out[0] = {IDRETRY, "Retry"};
        out[1] = {IDCANCEL, "Cancel"};
        return 2;
    default:
        out[0] = {IDOK, "OK"};
        return 1;
    }
}

int defaultButton(UINT type, const Button* buttons, int count) {
    int index = (int)((type & MB_DEFMASK) >> 8);
    return buttons[index < count ? index : 0].id;
}

// What Escape answers: Cancel where there is one, else the only button of an OK box.
int escapeButton(const Button* buttons, int count) {
    for (int i = 0; i < count; ++i)
        if (buttons[i].id == IDCANCEL)
            return IDCANCEL;
    return count == 1 ? buttons[0].id : -1;
}

// One line per box: line breaks inside the text become spaces.
void writeLine(const char* caption, const char* text) {
    std::string line = "MessageBox [";
    line += caption;
    line += "] ";
    line += text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool messageBoxMode(const char* wanted) {
    const char* mode = std::getenv("ORLUNDE_MESSAGEBOX");
    return mode && std::strcmp(mode, wanted) == 0;
}

// One box: its buttons and the answers of the keys that name no button.
struct Box {
    const char* caption;
    const char* text;
    UINT type;
    Button buttons[3];
    int count;
    int defaultId;
    int escapeId;  // -1: Escape does nothing
    int closeId() const { return escapeId >= 0 ? escapeId : defaultId; }
};

// SDL's own box; false when it cannot be shown.
bool showNativeBox(const Box& b, int* answer) {
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < b.count; ++i) {
        Uint32 flags = 0;
        if (b.buttons[i].id == b.defaultId)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.buttons[i].id == b.escapeId)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data[i] = {flags, b.buttons[i].id, b.buttons[i].label};
    }
    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    switch (b.type & MB_ICONMASK) {
    case MB_ICONERROR:
        kind = SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONWARNING:
        kind = SDL_MESSAGEBOX_WARNING;
        break;
    default:
        break;
    }
    SDL_MessageBoxData box = {kind, nullptr, b.caption, b.text, b.count, data, nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0)
        return false;
    // Closing the box without a button answers like Escape (or the default when it has none).
    *answer = chosen < 0 ? b.closeId() : chosen;
    return true;
}

// --- the drawn box: a dialog template laid out in dialog units (a character is about 4 wide
// and 8 high), handed to the dialog view ---

constexpr short kMargin = 7;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kButtonGap = 4;
constexpr int kMaxLineChars = 60;  // longer lines wrap
constexpr int kMaxLines = 40;      // a longer text is cut off at the bottom

// Lines the text takes in a column `columns` characters wide; one more when any line wraps,
// since words do not fill a wrapped line to its end.
int lineCount(const std::string& text, int columns) {
    int lines = 0;
    bool wrapped = false;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        size_t length = (end == std::string::npos ? text.size() : end) - start;
        int rows = std::max(1, (int)((length + columns - 1) / columns));
        wrapped = wrapped || rows > 1;
        lines += rows;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines + (wrapped ? 1 : 0);
}

size_t longestLine(const std::string& text) {
    size_t longest = 0, start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        longest = std::max(longest, (end == std::string::npos ? text.size() : end) - start);
        if (end == std::string::npos)
            return longest;
        start = end + 1;
    }
}

struct BoxLayout {
    std::string text;  // without carriage returns
    std::vector<DialogItemTemplate> items;  // the text, then the buttons
    DialogTemplate tpl{};
};

void layOut(const Box& b, BoxLayout& l) {
    for (const char* c = b.text; *c; ++c)
        if (*c != '\r')
            l.text += *c;
    const int columns = (int)std::clamp<size_t>(longestLine(l.text), 16, kMaxLineChars);
    const short buttonsWidth = (short)(b.count * kButtonWidth + (b.count - 1) * kButtonGap);
    const short textWidth = (short)std::max(columns * 4 + 4, (int)buttonsWidth);
    const short textHeight = (short)(std::min(lineCount(l.text, columns), kMaxLines) * 8);
    const short width = (short)(textWidth + 2 * kMargin);
    const short buttonsTop = (short)(kMargin + textHeight + kMargin);

    const DWORD child = WS_CHILD | WS_VISIBLE;
    l.items.push_back({-1, "static", l.text.c_str(), child | SS_LEFT, 0, kMargin, kMargin, textWidth, textHeight, 0});
    short x = (short)((width - buttonsWidth) / 2);
    for (int i = 0; i < b.count; ++i) {
        DWORD style = child | WS_TABSTOP | (b.buttons[i].id == b.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        l.items.push_back({b.buttons[i].id, "button", b.buttons[i].label, style, 0, x, buttonsTop, kButtonWidth,
                           kButtonHeight, 0});
        x = (short)(x + kButtonWidth + kButtonGap);
    }
    l.tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    l.tpl.cx = width;
    l.tpl.cy = (short)(buttonsTop + kButtonHeight + kMargin);
    l.tpl.title = b.caption;
    l.tpl.pointSize = 8;
    l.tpl.items = l.items.data();
    l.tpl.itemCount = (int)l.items.size();
}

INT_PTR CALLBACK drawnBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    DialogRecord* record = findDialog(dialog);
    if (!record)
        return FALSE;
    const Box& b = *reinterpret_cast<const Box*>(record->param);
    switch (message) {
    case WM_INITDIALOG:
        // The focus starts on the default button, so that Enter presses it.
        for (int i = 0; i < (int)record->controls.size(); ++i)
            if (record->controls[i].item->id == b.defaultId)
                record->focus = i;
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Escape arrives as IDCANCEL: an OK box answers OK, a box without Cancel ignores it.
        if (id == IDCANCEL && b.escapeId < 0)
            return TRUE;
        EndDialog(dialog, id == IDCANCEL ? b.escapeId : id);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, b.closeId());
        return TRUE;
    default:
        return FALSE;
    }
}

// The box drawn by the dialog view; false when no window can open.
bool showDrawnBox(const Box& b, int* answer) {
    BoxLayout layout;
    layOut(b, layout);
    INT_PTR result = win32DialogBoxTemplate(&layout.tpl, &drawnBoxProc, reinterpret_cast<LPARAM>(&b));
    if (result <= 0)
        return false;
    *answer = (int)result;
    return true;
}

} // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    Box b{};
    b.caption = caption ? caption : "Error";
    b.text = text ? text : "";
    b.type = type;
    b.count = buttonsFor(type, b.buttons);
    b.defaultId = defaultButton(type, b.buttons, b.count);
    b.escapeId = escapeButton(b.buttons, b.count);

    if (messageBoxMode("stderr")) {
        writeLine(b.caption, b.text);
        return b.defaultId;
    }
    int answer = 0;
    if (!messageBoxMode("dialog") && showNativeBox(b, &answer))
        return answer;
    if (showDrawnBox(b, &answer))
        return answer;
    // No window can open: the line still tells what happened.
    writeLine(b.caption, b.text);
    return b.defaultId;
}
