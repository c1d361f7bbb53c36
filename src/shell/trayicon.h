#pragma once

#include <QIcon>
#include <QImage>

namespace quenmoss {

// The tray's drop, drawn by the program: a blue drop with a dark rim and a light
// highlight, so it reads on light and dark panels alike.
QImage trayIconImage(int pixels);
// The drop at the tray sizes panels use (16, 22, 24, 32, 48 and their doubles).
QIcon trayIcon();

} // namespace quenmoss
