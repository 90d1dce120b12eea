/*
 * Measures how much taller the widget's font is than the design font, and scales design pixel
 * values by that ratio, rounding each one.
 */
#include "app/DesignScale.h"

#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <cmath>

double DesignScale(const QWidget& widget, int designFontPixels)
{
    QFont designFont = widget.font();
    designFont.setPixelSize(designFontPixels);
    const double designHeight = QFontMetricsF(designFont).height();
    const double height = QFontMetricsF(widget.font()).height();
    // The ratio of line heights, floored at 1. For a 14 px line against a 12 px design it is
    // 1.1667, so 96 becomes 112. A zero design height gives 1.
    return designHeight > 0 ? std::max(1.0, height / designHeight) : 1.0;
}

int Scaled(int pixels, double scale)
{
    // lround rounds halves away from zero, so 2.5 becomes 3.
    return static_cast<int>(std::lround(pixels * scale));
}

QRect ScaledRect(int left, int top, int width, int height, double scale)
{
    return {Scaled(left, scale), Scaled(top, scale), Scaled(width, scale), Scaled(height, scale)};
}

QSize FittingSize(QSize design, double scale, QSize needed)
{
    return QSize(Scaled(design.width(), scale), Scaled(design.height(), scale)).expandedTo(needed);
}

void NameControls(std::initializer_list<std::pair<QWidget*, const char*>> controls)
{
    for (const auto& [control, name] : controls) {
        control->setObjectName(name);
    }
}
