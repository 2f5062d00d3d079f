// The window front end: the virtual PC's screen, keyboard, mouse and speaker in a desktop
// window through SDL2, chosen by PC_FRONTEND=window.
//
// Screen: the text screen as a VGA monitor showed it (window_draw: 720x400, the PC font, the
// VGA palette, blinking, the hardware cursor, the mouse driver's text pointer), or in graphics
// mode the 640x480 framebuffer dot for dot, scaled by a
// whole number to fit the window, with black borders around it; Alt-Enter switches full
// screen on and off. The window starts at the largest whole scale that fits the desktop, or
// at PC_WINDOW_SCALE.
// Keyboard: window_keys (scan codes by key place, text from the desktop layout, the shift
// flags from the modifier keys held). Ctrl-Insert copies the screen's text to the desktop
// clipboard (UTF-8, one line per row, trailing blanks left out); Shift-Insert types the
// clipboard's text as keys, one burst of input, into the key queue as fast as it takes them.
// Keys typed less than 30 ms apart (a typist's burst, a held key) are one burst too.
// Mouse: positions in the driver's coordinates; the desktop's own pointer is hidden over the
// window while the program shows the driver's pointer.
// Speaker: window_sound (silent with PC_SPEAKER=off or when there is no audio device, which
// PC_SPEAKER=on reports).
// Closing the window ends the program as a hangup ends it on a terminal.
#include "platform/backend/window.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/backend/window_draw.h"
#include "platform/backend/window_keys.h"
#include "platform/backend/window_sound.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace pc::backend::window {
namespace {

SDL_Window* g_window = nullptr;

// What was last shown, to send a new picture only when something changed.
struct Shown {
    Cell cells[kScreenRows * kScreenCols];
    TextScreen screen;
    bool cursor_on = false, text_on = false;
    bool valid = false;
};

bool same_screen(const TextScreen& a, const TextScreen& b) {
    return a.mono == b.mono && a.blink == b.blink && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
           a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end && a.cursor_hidden == b.cursor_hidden &&
           a.pointer_row == b.pointer_row && a.pointer_col == b.pointer_col;
}

std::string program_title() {
    std::string name = program_invocation_short_name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

int start_scale() {
    std::string s = setting("PC_WINDOW_SCALE");
    if (!s.empty()) {
        int n = std::atoi(s.c_str());
        if (n >= 1 && n <= 16) return n;
    }
    SDL_DisplayMode dm{};
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return 1;
    int fit = std::min(dm.w * 9 / 10 / kTextWidth, dm.h * 9 / 10 / kTextHeight);
    return std::max(1, fit);
}

class Window final : public FrontEnd {
public:
    Window(SDL_Window* w, SDL_Renderer* r, SDL_Texture* t) : window_(w), renderer_(r), texture_(t) {
        pixels_.resize(static_cast<size_t>(kTextWidth) * kTextHeight);
        machine_mouse_available(true);
        SDL_StartTextInput();
        if (setting("PC_SPEAKER") != "off") speaker_.open(setting("PC_SPEAKER") == "on");
        SDL_Keysym none{};
        none.mod = static_cast<Uint16>(SDL_GetModState());
        keys_.up(none);  // the lock lights as the desktop has them
        machine_set_shift_flags(keys_.flags());
    }
    ~Window() override { restore(); }

    void present() override { show(); }
    void input(int wait_ms) override;
    bool virtual_time() const override { return false; }
    void restore() override;
    void tone(int hz) override { speaker_.tone(hz); }

private:
    void show();
    bool show_graphics();
    void use_picture(int width, int height);
    void handle(const SDL_Event& e, bool* key);
    void key_result(const KeyResult& r, bool repeat, uint32_t time_ms, bool* key);
    void mouse();
    void copy_screen();
    void paste();
    void feed_paste(bool* key);
    void arrived(uint16_t code, uint32_t event_ms);
    void toggle_full_screen();
    TextScreen screen_now() const;

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    SDL_Texture* gfx_texture_ = nullptr;  // 640x480, made when graphics mode first shows
    uint64_t gfx_shown_ = 0;             // the framebuffer generation on the screen
    bool showing_gfx_ = false;           // the window shows the framebuffer
    int picture_w_ = kTextWidth, picture_h_ = kTextHeight;
    std::vector<uint32_t> pixels_;      // the text picture
    std::vector<uint32_t> gfx_pixels_;  // the framebuffer in colours
    Shown shown_;
    Keys keys_;
    Speaker speaker_;
    std::deque<uint16_t> paste_;
    uint32_t paste_burst_ = 0;
    uint32_t burst_ = 0;          // of the key typed last
    uint32_t last_key_ms_ = 0;    // its event time
    int system_pointer_ = -1;  // the desktop pointer: 1 shown, 0 hidden, -1 not set yet
    bool full_screen_ = false;
};

TextScreen Window::screen_now() const {
    TextScreen s;
    s.cells = video_memory();
    s.mono = video_mode() == VideoMode::Mono;
    s.blink = video_blink();
    s.cursor_row = video_cursor_row();
    s.cursor_col = video_cursor_col();
    s.cursor_start = video_cursor_start();
    s.cursor_end = video_cursor_end();
    s.cursor_hidden = video_cursor_hidden();
    if (mouse_present() && mouse_visible()) {
        MouseState m = mouse_state();
        s.pointer_row = m.y / 8;
        s.pointer_col = m.x / 8;
    }
    return s;
}

// The renderer's picture size: the window scales it by a whole number; the mouse maps into it.
// As a monitor follows a new mode, the window takes the new picture's size at the scale it
// had (text 720x400 and graphics 640x480 differ in both directions); full screen stays.
void Window::use_picture(int width, int height) {
    if (width == picture_w_ && height == picture_h_) return;
    if (!full_screen_) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        int scale = std::max(1, std::min(ww / picture_w_, wh / picture_h_));
        SDL_SetWindowSize(window_, width * scale, height * scale);
    }
    picture_w_ = width;
    picture_h_ = height;
    SDL_RenderSetLogicalSize(renderer_, width, height);
}

// In graphics mode the framebuffer is shown 1:1 (scaled like the text picture) instead of
// the cells, which keep their contents for the return to text.
bool Window::show_graphics() {
    if (!gfx_active()) {
        if (showing_gfx_) shown_.valid = false;  // back to text: the cells again
        showing_gfx_ = false;
        return false;
    }
    if (!gfx_texture_)
        gfx_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kGfxWidth, kGfxHeight);
    if (!gfx_texture_) return false;
    uint64_t gen = gfx_generation();
    if (showing_gfx_ && gen == gfx_shown_ && shown_.valid) return true;
    std::vector<uint32_t>& px = gfx_pixels_;
    px.resize(static_cast<size_t>(kGfxWidth) * kGfxHeight);
    const uint8_t* fb = gfx_framebuffer();
    uint32_t colours[16];
    for (int c = 0; c < 16; ++c) colours[c] = 0xFF000000u | gfx_palette_rgb(c);
    for (size_t i = 0; i < px.size(); ++i) px[i] = colours[fb[i] & 15];
    use_picture(kGfxWidth, kGfxHeight);
    SDL_UpdateTexture(gfx_texture_, nullptr, px.data(), kGfxWidth * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, gfx_texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    gfx_shown_ = gen;
    showing_gfx_ = true;
    shown_.valid = true;
    return true;
}

void Window::show() {
    if (!window_) return;
    if (show_graphics()) return;
    TextScreen s = screen_now();
    uint64_t now = SDL_GetTicks64();
    bool cursor_on = cursor_phase_on(now), text_on = text_phase_on(now);
    int pointer = s.pointer_row >= 0 ? 0 : 1;
    if (pointer != system_pointer_) {
        SDL_ShowCursor(pointer ? SDL_ENABLE : SDL_DISABLE);
        system_pointer_ = pointer;
    }
    if (shown_.valid && same_screen(s, shown_.screen) && cursor_on == shown_.cursor_on && text_on == shown_.text_on &&
        std::memcmp(shown_.cells, s.cells, sizeof shown_.cells) == 0)
        return;
    draw_text(s, now, pixels_.data());
    use_picture(kTextWidth, kTextHeight);
    std::memcpy(shown_.cells, s.cells, sizeof shown_.cells);
    shown_.screen = s;
    shown_.cursor_on = cursor_on;
    shown_.text_on = text_on;
    shown_.valid = true;
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kTextWidth * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// A typed key: one burst with those typed right before it.
void Window::arrived(uint16_t code, uint32_t event_ms) {
    if (burst_ == 0 || event_ms - last_key_ms_ > 30) burst_ = machine_new_burst();
    last_key_ms_ = event_ms;
    machine_key_arrived(code, burst_);
}

void Window::key_result(const KeyResult& r, bool repeat, uint32_t time_ms, bool* key) {
    machine_set_shift_flags(keys_.flags());  // the flags first: a program reading the key looks at them
    switch (r.action) {
        case KeyAction::Code:
            arrived(r.code, time_ms);
            *key = true;
            break;
        case KeyAction::Copy:
            if (!repeat) copy_screen();
            break;
        case KeyAction::Paste:
            if (!repeat) paste();
            break;
        case KeyAction::FullScreen:
            if (!repeat) toggle_full_screen();
            break;
        case KeyAction::None:
        case KeyAction::AwaitText:
            break;
    }
}

void Window::handle(const SDL_Event& e, bool* key) {
    switch (e.type) {
        case SDL_QUIT:
            ::raise(SIGHUP);  // the window was closed: the program ends as at a hangup
            break;
        case SDL_KEYDOWN:
            key_result(keys_.down(e.key.keysym, e.key.repeat != 0), e.key.repeat != 0, e.key.timestamp, key);
            break;
        case SDL_KEYUP:
            key_result(keys_.up(e.key.keysym), false, e.key.timestamp, key);
            break;
        case SDL_TEXTINPUT:
            for (uint16_t c : keys_.text(e.text.text)) {
                arrived(c, e.text.timestamp);
                *key = true;
            }
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            mouse();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                keys_.lost_focus();
                machine_set_shift_flags(keys_.flags());
            }
            shown_.valid = false;  // exposed, resized, or back in front: draw anew
            break;
        default:
            break;
    }
}

// The pointer and buttons as the desktop has them now, the window's dots turned into the
// picture's (past the borders they fall outside it and are held at its edge).
void Window::mouse() {
    int wx = 0, wy = 0;
    Uint32 held = SDL_GetMouseState(&wx, &wy);
    float px = 0, py = 0;
    SDL_RenderWindowToLogical(renderer_, wx, wy, &px, &py);
    uint8_t buttons = static_cast<uint8_t>((held & SDL_BUTTON_LMASK ? 1 : 0) | (held & SDL_BUTTON_RMASK ? 2 : 0) |
                                           (held & SDL_BUTTON_MMASK ? 4 : 0));
    int x = 0, y = 0;
    if (picture_w_ == kTextWidth) {
        driver_point(static_cast<int>(px), static_cast<int>(py), &x, &y);
    } else {  // graphics: across as the dots, down in the driver's 200 lines
        x = std::clamp(static_cast<int>(px), 0, kGfxWidth - 1);
        y = std::clamp(static_cast<int>(py), 0, kGfxHeight - 1) * 200 / kGfxHeight;
    }
    machine_mouse_event(x, y, buttons);
}

void Window::copy_screen() {
    std::string text;
    for (int r = 0; r < kScreenRows; ++r) {
        std::string row = screen_row_text(r);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row;
        text += '\n';
    }
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    SDL_SetClipboardText(text.c_str());
}

void Window::paste() {
    char* text = SDL_GetClipboardText();
    if (!text) return;
    std::vector<uint16_t> codes = key::typed(text);
    SDL_free(text);
    if (codes.empty()) return;
    if (paste_.empty()) paste_burst_ = machine_new_burst();  // a paste still waiting goes on with this one
    paste_.insert(paste_.end(), codes.begin(), codes.end());
}

// The paste goes into the key queue as far as the queue takes it, less room for keys typed
// meanwhile; the rest waits here.
void Window::feed_paste(bool* key) {
    while (!paste_.empty() && machine_keys_queued() + 1024 < kKeyQueueMax) {
        machine_key_arrived(paste_.front(), paste_burst_);
        paste_.pop_front();
        *key = true;
    }
}

void Window::toggle_full_screen() {
    full_screen_ = !full_screen_;
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    shown_.valid = false;
}

void Window::input(int wait_ms) {
    if (!window_) return;
    const uint64_t start = SDL_GetTicks64();
    bool key = machine_key_waiting();
    SDL_Event e;
    for (;;) {
        while (SDL_PollEvent(&e)) handle(e, &key);
        feed_paste(&key);
        if (key || wait_ms == 0) return;
        uint64_t now = SDL_GetTicks64();
        if (wait_ms > 0 && now >= start + static_cast<uint64_t>(wait_ms)) return;
        // wake for the next blink phase too, so blinking goes on while the program waits
        int timeout = ms_to_next_phase(now);
        if (wait_ms > 0) timeout = std::min<int>(timeout, static_cast<int>(start + static_cast<uint64_t>(wait_ms) - now));
        if (SDL_WaitEventTimeout(&e, std::max(1, timeout))) handle(e, &key);
        show();
    }
}

void Window::restore() {
    if (!window_) return;
    speaker_.close();
    SDL_StopTextInput();
    if (gfx_texture_) SDL_DestroyTexture(gfx_texture_);
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    g_window = nullptr;
    SDL_Quit();
}

}  // namespace

SDL_Window* sdl_window() { return g_window; }

void driver_point(int px, int py, int* x, int* y) {
    px = std::clamp(px, 0, kTextWidth - 1);
    py = std::clamp(py, 0, kTextHeight - 1);
    // 9 dots a cell across become the driver's 8; 16 lines a cell down its 8
    *x = px / kCellWidth * 8 + std::min(px % kCellWidth, 7);
    *y = py / 2;
}

}  // namespace pc::backend::window

namespace pc::backend {

std::unique_ptr<FrontEnd> make_window() {
    using namespace window;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the machine's own handlers end the program
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (setting("DISPLAY").empty() && setting("WAYLAND_DISPLAY").empty() && setting("SDL_VIDEODRIVER").empty()) {
        std::fprintf(stderr, "PC_FRONTEND=window: no display to open a window on (DISPLAY and WAYLAND_DISPLAY name none)\n");
        std::exit(2);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "PC_FRONTEND=window: no display to open a window on (%s)\n", SDL_GetError());
        std::exit(2);
    }
    // Without a display SDL falls back on drivers that show nothing; only a user asking for
    // one by SDL_VIDEODRIVER gets it.
    std::string driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && setting("SDL_VIDEODRIVER") != driver) {
        SDL_Quit();
        std::fprintf(stderr, "PC_FRONTEND=window: no display to open a window on (DISPLAY and WAYLAND_DISPLAY name none)\n");
        std::exit(2);
    }
    int scale = start_scale();
    // hidden until the renderer is made: making it may replace the desktop's window underneath
    SDL_Window* w = SDL_CreateWindow(program_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     kTextWidth * scale, kTextHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (w && !r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kTextWidth, kTextHeight)
                       : nullptr;
    if (!t) {
        std::fprintf(stderr, "PC_FRONTEND=window: cannot open the window (%s)\n", SDL_GetError());
        SDL_Quit();
        std::exit(2);
    }
    SDL_RenderSetLogicalSize(r, kTextWidth, kTextHeight);
    SDL_RenderSetIntegerScale(r, SDL_TRUE);
    SDL_ShowWindow(w);
    g_window = w;
    return std::make_unique<Window>(w, r, t);
}

}  // namespace pc::backend
