#include "windows/visibilityreasontext.h"

namespace quenmoss {

QString visibilityReasonText(NotchVisibilityReason reason)
{
    switch (reason) {
    case NotchVisibilityReason::visible:
        return QStringLiteral("刘海原型可见");
    case NotchVisibilityReason::unsupportedNoNotch:
        return QStringLiteral("设备无内置刘海");
    case NotchVisibilityReason::multipleDisplays:
        return QStringLiteral("多显示器模式已暂停");
    case NotchVisibilityReason::mirroredDisplay:
        return QStringLiteral("镜像显示模式已暂停");
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return QStringLiteral("已按全屏偏好隐藏");
    }
    return {};
}

SymbolGlyph visibilityReasonSymbol(NotchVisibilityReason reason)
{
    switch (reason) {
    case NotchVisibilityReason::visible:
        return SymbolGlyph::checkmarkCircle;
    case NotchVisibilityReason::unsupportedNoNotch:
        return SymbolGlyph::laptopWarning;
    case NotchVisibilityReason::multipleDisplays:
        return SymbolGlyph::displaysSlashed;
    case NotchVisibilityReason::mirroredDisplay:
        return SymbolGlyph::displays;
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return SymbolGlyph::eyeSlashed;
    }
    return SymbolGlyph::checkmarkCircle;
}

} // namespace quenmoss
