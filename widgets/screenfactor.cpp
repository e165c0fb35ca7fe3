/*
 * Divides screen sizes by reference sides that swap places when the primary screen is portrait.
 * The overloads that take a size hold the arithmetic, and the others fetch the geometry and pass
 * it on, so a changed rule needs changing in one place.
 */
#include "widgets/screenfactor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr float kLongSide = 1920.0f;
constexpr float kShortSide = 1080.0f;

// A square screen counts as landscape.
bool isPortrait(const QSize &s) { return s.width() < s.height(); }
} // namespace

QSize primaryScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // This size makes the horizontal and vertical factors 1, so styles keep their written sizes.
    if (!screen || screen->geometry().isEmpty())
        return QSize(1920, 1080);
    return screen->geometry().size();
}

float horizontalScreenFactor(const QSize &primary)
{
    return float(primary.width()) / (isPortrait(primary) ? kShortSide : kLongSide);
}

float horizontalScreenFactor() { return horizontalScreenFactor(primaryScreenSize()); }

float verticalScreenFactor(const QSize &primary)
{
    return float(primary.height()) / (isPortrait(primary) ? kLongSide : kShortSide);
}

float verticalScreenFactor() { return verticalScreenFactor(primaryScreenSize()); }

ScreenFactors ownScreenFactors(const QSize &own, const QSize &primary)
{
    // The primary screen picks the sides even when the own screen is turned: 1080 x 1920 beside a
    // landscape primary gives 0.5625 and about 1.778.
    const bool portrait = isPortrait(primary);
    ScreenFactors f;
    f.horizontal = float(own.width()) / (portrait ? kShortSide : kLongSide);
    f.vertical = float(own.height()) / (portrait ? kLongSide : kShortSide);
    return f;
}

ScreenFactors ownScreenFactors(const QWidget *widget)
{
    const QSize primary = primaryScreenSize();
    QSize own = primary;
    if (widget) {
        const QScreen *screen = widget->screen();
        if (screen && !screen->geometry().isEmpty())
            own = screen->geometry().size();
    }
    return ownScreenFactors(own, primary);
}

int screenWidthScaled(float reference, const QSize &primary)
{
    const float d = isPortrait(primary) ? kShortSide : kLongSide;
    // Multiplying first keeps a rounded factor out of the cut: 1280 x 3 / 1920 is exactly 2.
    // Fractions are dropped, so 2560 x 13 / 1920 = 17.33 gives 17.
    return int((float(primary.width()) * reference) / d);
}

int screenWidthScaled(float reference) { return screenWidthScaled(reference, primaryScreenSize()); }
