/*
 * Turns a captured exception into text: its what() read as UTF-8, or a fixed fallback.
 */
#include "app/errordescription.h"

namespace quenmoss {

QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

} // namespace quenmoss
