/*
 * Builds the display texts the environment publishes. These are fixed placeholders before the
 * first evaluation or animation, and after it either the screen id with the notch and render
 * rectangles, or a sentence chosen by the visibility reason.
 */
#include "app/displaysummary.h"

#include <cmath>

namespace quenmoss {

namespace {

QString integralRectText(const QRectF &rect)
{
    // Edges are rounded outward and the size is taken from the rounded edges. Left 10.4 with width
    // 20.2 gives left 10 and right ceil(30.6) = 31, printed as "10.0" and "21.0".
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    const double right = std::ceil(rect.left() + rect.width());
    const double bottom = std::ceil(rect.top() + rect.height());
    auto number = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(left), number(top), number(right - left), number(bottom - top));
}

} // namespace

QString initialGeometrySummary() { return QStringLiteral("尚未检测"); }

QString initialTransitionSummary() { return QStringLiteral("尚未播放跨窗口动画"); }

QString geometrySummaryFor(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry)
{
    // A geometry, when present, decides the text whatever the reason is.
    if (geometry) {
        return QStringLiteral("screen=%1 notch=%2 render=%3")
            .arg(QString::number(geometry->screenID), integralRectText(geometry->notchFrame),
                 integralRectText(geometry->renderFrame));
    }
    switch (reason) {
    case NotchVisibilityReason::visible:
        return QStringLiteral("单屏刘海环境满足 M0B 渲染条件。");
    case NotchVisibilityReason::unsupportedNoNotch:
        return QStringLiteral("未从 NSScreen auxiliary areas 获取到刘海几何。");
    case NotchVisibilityReason::multipleDisplays:
        return QStringLiteral("MVP 阶段任意外接显示器都暂停刘海窗口。");
    case NotchVisibilityReason::mirroredDisplay:
        return QStringLiteral("MVP 阶段不在镜像环境显示刘海窗口。");
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return QStringLiteral("任务时间状态继续运行，只隐藏窗口。");
    }
    // Reached only for a reason value outside the listed enumerators, which gives an empty text.
    return QString();
}

} // namespace quenmoss
