#pragma once

#include <QByteArray>
#include <QString>

namespace quenmoss::testing {

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);

} // namespace quenmoss::testing
