#pragma once

#include <QString>

#include <exception>

namespace quenmoss {

// The Chinese description an error carries, for the windows and the log; "未知错误。"
// for a thrown value that is no std::exception.
QString describeError(std::exception_ptr error);

} // namespace quenmoss
