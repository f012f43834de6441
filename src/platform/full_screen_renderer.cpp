#include <cstdio>

#include "platform/renderer.h"

std::unique_ptr<Renderer> makeFullScreenRenderer(TextScreen&, int) {
    std::fputs("veskterm: the full-screen UI is not built yet, use --plain\n", stderr);
    return nullptr;
}
std::unique_ptr<Keyboard> makeTerminalKeyboard(int) { return nullptr; }
