#pragma once

#include <QString>

#include <stdexcept>

namespace quenmoss {

// A completion refused because the garden failed to start; names the start-up's failure.
class GardenStartFailedError : public std::runtime_error {
public:
    explicit GardenStartFailedError(const QString &reason)
        : std::runtime_error((QStringLiteral("花园服务未能启动：") + reason).toStdString())
    {
    }
};

} // namespace quenmoss
