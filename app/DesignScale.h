#pragma once

#include <QRect>
#include <QSize>

#include <initializer_list>
#include <utility>

class QWidget;

// The windows were drawn in pixels of a 96 dpi screen for a given font height. Qt already
// turns pixels into device pixels for the screen's scale; what remains is a font larger than
// the one the drawing assumed, which grows every size by the same ratio (never shrinks them).
[[nodiscard]] double DesignScale(const QWidget& widget, int designFontPixels);

[[nodiscard]] int Scaled(int pixels, double scale);
[[nodiscard]] QRect ScaledRect(int left, int top, int width, int height, double scale);
// At least the scaled design size, and at least what the widget's layout needs.
[[nodiscard]] QSize FittingSize(QSize design, double scale, QSize needed);

// Controls carry their names, so that tests and layout checks find them.
void NameControls(std::initializer_list<std::pair<QWidget*, const char*>> controls);
