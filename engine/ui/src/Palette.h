/*
 * Fixed interface colours, given as red, green and blue from 0 to 255; the two with a fourth value
 * are partly transparent, so what lies beneath shows through.
 */
#pragma once

#include "engine/Canvas.h"

namespace Engine::Palette {

constexpr Color BACKGROUND{242, 239, 232};
constexpr Color PANEL{255, 255, 255};
constexpr Color PANEL_EDGE{208, 203, 192};
constexpr Color TEXT{34, 34, 34};
constexpr Color BUTTON{47, 111, 181};
constexpr Color BUTTON_DISABLED{154, 165, 177};
constexpr Color BUTTON_TEXT{255, 255, 255};
constexpr Color RING{47, 111, 181};
constexpr Color RING_TRACK{220, 216, 208};
constexpr Color NO_TEXTURE{200, 196, 188};
constexpr Color SHADE{0, 0, 0, 110};
constexpr Color DIM{0, 0, 0, 140}; // behind a shown dialog or side menu

} // namespace Engine::Palette
