/*
 * Opens a desktop window that shows the device's screen scaled to fit the display, and turns SDL
 * events into the engine's input. The constructor builds window, renderer and canvas in that
 * order, then tries to attach sound, whose failure is only logged. PumpEvents drains pending
 * events into Input and Device and reports whether the window is still open, while Present paints
 * one frame. Both work on the shared State, whose scale converts between window pixels and
 * reference pixels.
 */
#include "engine/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "SdlCanvas.h"
#include "engine/Device.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Sound.h"

namespace Engine {

struct Window::State {
    Detail::SdlPointer<SDL_Window> window;
    Detail::SdlPointer<SDL_Renderer> renderer;
    std::optional<Detail::SdlCanvas> canvas;
    SDL_AudioDeviceID sound = 0; // 0: no sound device
    double scale = 1;
    bool closed = false;
    // Set by a left press and cleared by its release; moves and releases count only while it is
    // true.
    bool buttonDown = false;

    // Destroyed in this order: canvas, renderer, window. The video subsystem stays up: quitting it
    // unloads the libraries it opened, whose allocations would then show as leaks of no module.
    ~State() {
        // The output callback holds this device id, so it is replaced before the device closes;
        // otherwise later samples would be queued to a closed device.
        if (sound != 0) {
            if (FrameLoop::Exists()) SoundOutput::Current().SetDevice({});
            SDL_CloseAudioDevice(sound);
        }
        canvas.reset();
        renderer.reset();
        window.reset();
    }

    // Window pixels per reference pixel: the device's screen fitted into 90% of the display.
    static double FitScale(int width, int height) {
        // The initial rectangle serves as the display size if the query fails, since its result is
        // not checked.
        SDL_Rect usable{0, 0, 1280, 800};
        SDL_GetDisplayUsableBounds(0, &usable);
        // The 1.0 keeps the window from being enlarged. A 1080x1920 screen on 1280x800 gives
        // min(1, 1152/1080, 720/1920) = 0.375, so a 405x720 window.
        return std::min({1.0, usable.w * 0.9 / width, usable.h * 0.9 / height});
    }

    void Resize() {
        const int width = Device::ScreenWidth();
        const int height = Device::ScreenHeight();
        scale = FitScale(width, height);
        // The conversion truncates, so a tiny scale could give 0, which is no valid window size.
        SDL_SetWindowSize(window.get(), std::max(1, static_cast<int>(width * scale)),
                          std::max(1, static_cast<int>(height * scale)));
        canvas->SetScale(scale);
    }
};

Window::Window(const std::string& title) : _state(std::make_unique<State>()) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        _state.reset();
        throw RenderError("no display to open a window on (DISPLAY is not set)");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // SDL owns the error text and later calls may overwrite it, so it is copied before the
        // teardown.
        const std::string reason = SDL_GetError();
        _state.reset();
        throw RenderError("cannot open a window: " + reason);
    }
    const int width = Device::ScreenWidth();
    const int height = Device::ScreenHeight();
    const double scale = State::FitScale(width, height);
    _state->window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(width * scale), static_cast<int>(height * scale), 0));
    if (!_state->window) throw RenderError(std::string("cannot open a window: ") + SDL_GetError());
    _state->renderer.reset(SDL_CreateRenderer(_state->window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!_state->renderer) throw RenderError(std::string("cannot draw in the window: ") + SDL_GetError());
    _state->canvas.emplace(_state->renderer.get(), scale);
    _state->scale = scale;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    OpenSound();
}

void Window::OpenSound() {
    if (!FrameLoop::Exists()) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("No sound: ") + SDL_GetError());
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = SoundOutput::SAMPLE_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = SoundOutput::CHANNELS;
    wanted.samples = 1024;
    // No callback is set in the spec, which is what allows SDL_QueueAudio; the final 0 makes SDL
    // convert to the hardware's format instead of changing ours.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        Log::Warning(std::string("No sound device: ") + SDL_GetError());
        return;
    }
    _state->sound = device;
    // SDL opens audio devices paused.
    SDL_PauseAudioDevice(device, 0);
    // Frames faster than real time (a busy moment caught up) would queue sound without end: at most
    // half a second waits.
    constexpr Uint32 MOST_QUEUED = SoundOutput::SAMPLE_RATE * SoundOutput::CHANNELS * 2 / 2;
    // The limit is in bytes: two per 16-bit sample, halved for half a second. It is tested before
    // adding, so a batch is queued whole or dropped whole.
    SoundOutput::Current().SetDevice([device](std::span<const std::int16_t> samples) {
        if (SDL_GetQueuedAudioSize(device) > MOST_QUEUED) return;
        SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(samples.size_bytes()));
    });
}

// Defined here because the unique_ptr needs the complete State to delete it.
Window::~Window() = default;

bool Window::PumpEvents() {
    State& state = *_state;
    // Undoes the window scale: at 0.375, pixel 150 becomes 400.
    const auto reference = [&](int pixel) { return pixel / state.scale; };
    for (SDL_Event event; SDL_PollEvent(&event);) {
        switch (event.type) {
        case SDL_QUIT: state.closed = true; break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                state.buttonDown = true;
                Input::Push(PointerEvent{PointerAction::Down, reference(event.button.x), reference(event.button.y)});
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && state.buttonDown) {
                state.buttonDown = false;
                Input::Push(PointerEvent{PointerAction::Up, reference(event.button.x), reference(event.button.y)});
            }
            break;
        case SDL_MOUSEMOTION:
            // Movement without the button held is not reported, so Move events describe drags
            // only.
            if (state.buttonDown) {
                Input::Push(PointerEvent{PointerAction::Move, reference(event.motion.x), reference(event.motion.y),
                                         reference(event.motion.xrel), reference(event.motion.yrel)});
            }
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            // One notch of the wheel moves the content a tenth of the screen.
            const double step = Device::ScreenHeight() / 10.0;
            // The signs are flipped: on a screen 1920 high, one notch with wheel.y = 1 sends -192.
            Input::Push(PointerEvent{PointerAction::Scroll, reference(x), reference(y), -event.wheel.x * step,
                                     -event.wheel.y * step});
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const SDL_Keycode key = event.key.keysym.sym;
            // Tested before typing, so Back works during text entry too; held-key repeats are
            // dropped.
            if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) {
                if (!event.key.repeat) Input::Push(KeyEvent{Key::Back, down});
            } else if (Input::TypingWanted()) {
                // Backspace accepts key repeats, so holding it keeps erasing, while Enter counts
                // once per press.
                if (down && key == SDLK_BACKSPACE) Input::Push(TypingEvent{TypingAction::Erase, {}});
                if (down && !event.key.repeat && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
                    Input::Push(TypingEvent{TypingAction::Enter, {}});
                }
            } else if (down && key >= SDLK_1 && key <= SDLK_6) {
                // The digit keycodes are consecutive, so key 3 gives the number 3. Reached only
                // when no typing is wanted, so entering digits does not turn the device.
                if (auto orientation = DeviceOrientationFromNumber(static_cast<int>(key - SDLK_0))) {
                    Device::SetOrientation(*orientation);
                }
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (Input::TypingWanted()) Input::Push(TypingEvent{TypingAction::Text, event.text.text});
            break;
        case SDL_DROPFILE:
            if (event.drop.file) {
                // SDL passes ownership of the dropped path to the receiver, so it is freed once
                // the event is pushed.
                Input::Push(CameraFrameEvent{event.drop.file});
                SDL_free(event.drop.file);
            }
            break;
        default: break;
        }
    }
    return !state.closed;
}

void Window::Present(const Screen* screen) {
    State& state = *_state;
    const double wanted = State::FitScale(Device::ScreenWidth(), Device::ScreenHeight());
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(state.window.get(), &width, &height);
    // One pixel of tolerance absorbs the truncated sizes: 750x1334 at 720/1334 is 404.8 wide but
    // stored as 404. An exact test would resize on every frame. Resizing precedes painting so that
    // the canvas already has the new scale.
    if (std::abs(width - Device::ScreenWidth() * wanted) > 1 || std::abs(height - Device::ScreenHeight() * wanted) > 1) {
        state.Resize(); // the device turned
    }
    if (screen) {
        PaintScreen(ScreenGeometry(*screen), *state.canvas);
    } else {
        state.canvas->Clear(Color{242, 239, 232});
    }
    SDL_RenderPresent(state.renderer.get());
    state.canvas->ForgetUnusedTextures();
}

} // namespace Engine
