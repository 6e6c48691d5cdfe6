#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Geometry.h"
#include "engine/Screen.h"

namespace Engine {

// Draws the active objects of a screen where ScreenGeometry places them: panels as filled
// rectangles (the background where it covers the screen, a card elsewhere; a shown Dialog dims what lies under it),
// labels and captions as wrapped text, buttons (greyed while not interactable), check boxes with
// their mark, images with fill as a bar filled from the left when more than twice as wide as high
// and otherwise as a ring of that part (the loading circle), raw images as their texture kept in
// shape, then every Drawable component of the object over it.
void PaintScreen(const ScreenGeometry& geometry, Canvas& canvas);

// The screen drawn in software into a picture (no display needed), `scale` picture pixels per
// screen pixel; every text drawn is measured against what lay under it and, when `contrasts` is
// given, added there. Throws RenderError when the font or the software renderer fails.
Image Screenshot(const Screen& screen, double scale, std::vector<TextContrast>* contrasts = nullptr);
// The same written as a PNG file, with a warning logged for each text below MIN_TEXT_CONTRAST
// (engine/Theme.h); throws RenderError, or ImageError when the file cannot be written.
void SaveScreenshot(const Screen& screen, const std::filesystem::path& file, double scale);

// Picture pixels per reference pixel of screenshots: the setting "ScreenshotScale" (default 0.5).
double ScreenshotScale();

} // namespace Engine
