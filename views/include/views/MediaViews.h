#pragma once

namespace TavoLark {

// Registers the component types of the video and AR photo views (and the downloader they use).
void RegisterMediaViewComponents();

} // namespace TavoLark
