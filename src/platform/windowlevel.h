#pragma once

namespace quenmoss {

// Stacking levels of our panels; a panel of a higher level always stays above one of a
// lower level. The numbers follow the desktop the application was first designed for.
struct WindowLevel {
    static constexpr int dock = 20;         // the garden strip sits at dock + 1
    static constexpr int status = 25;       // the drop render panel
    static constexpr int screenSaver = 1000; // hit areas, hover card, corridor, overlays
};

} // namespace quenmoss
