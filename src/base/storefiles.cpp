#include "base/storefiles.h"

#include "base/atomicwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace quenmoss::storefiles {
namespace {

std::string reasonOf(const QFileDevice &file, const QString &directory)
{
    QString reason = file.errorString();
    reason.replace(directory + QLatin1Char('/'), QString());
    return reason.toStdString();
}

std::string fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName().toStdString();
}

} // namespace

void makeDirectory(const QString &directory)
{
    if (!QDir().mkpath(directory))
        throw FileWriteError("无法创建数据文件夹。");
}

void removeIfPresent(const QString &path, const QString &directory)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw FileWriteError("无法删除 " + fileNameOf(path) + "：" + reasonOf(file, directory));
}

void copyFile(const QString &from, const QString &to, const QString &directory)
{
    QFile file(from);
    if (!file.copy(to))
        throw FileWriteError("无法复制 " + fileNameOf(from) + " 到 " + fileNameOf(to) + "：" + reasonOf(file, directory));
}

QByteArray readFile(const QString &path, const QString &directory)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileWriteError("无法读取 " + fileNameOf(path) + "：" + reasonOf(file, directory));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileWriteError("无法读取 " + fileNameOf(path) + "：" + reasonOf(file, directory));
    return bytes;
}

} // namespace quenmoss::storefiles
