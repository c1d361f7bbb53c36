#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// File systems that refuse writes, for tests of what a user meets on a full disk or a
// read-only mount. Root ignores permission bits, so a folder without write access
// needs one of these; where mounting is not allowed (no CAP_SYS_ADMIN) the caller
// skips with the reason. Header-only: the end-to-end tests use it too.
namespace quenmoss::testing {

class ScratchMount {
public:
    // A tmpfs of `bytes` at the existing folder `target`.
    static std::unique_ptr<ScratchMount> tmpfs(const QString &target, qint64 bytes, QString *whyNot)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        return mountOrExplain(target, whyNot, [&](const QByteArray &native) {
            return ::mount("tmpfs", native.constData(), "tmpfs", 0, options.constData());
        });
    }

    // `source` seen read-only at the existing folder `target`.
    static std::unique_ptr<ScratchMount> readOnlyBind(const QString &source, const QString &target, QString *whyNot)
    {
        const QByteArray from = QFile::encodeName(source);
        return mountOrExplain(target, whyNot, [&](const QByteArray &native) {
            if (::mount(from.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
                return -1;
            if (::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                const int error = errno;
                ::umount2(native.constData(), MNT_DETACH);
                errno = error;
                return -1;
            }
            return 0;
        });
    }

    ~ScratchMount() { ::umount2(m_target.constData(), MNT_DETACH); }
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

private:
    explicit ScratchMount(QByteArray target) : m_target(std::move(target)) {}

    template <typename Mount>
    static std::unique_ptr<ScratchMount> mountOrExplain(const QString &target, QString *whyNot, Mount mount)
    {
        const QByteArray native = QFile::encodeName(target);
        if (mount(native) != 0) {
            if (whyNot)
                *whyNot = QStringLiteral("mounting is not allowed here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        return std::unique_ptr<ScratchMount>(new ScratchMount(native));
    }

    QByteArray m_target;
};

// Writes `fileName` in `folder` until its file system has no byte left; false when
// the writing stopped for another reason.
inline bool fillFileSystem(const QString &folder, const QString &fileName = QStringLiteral("filler"))
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fileName);
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const QByteArray block(4096, 'x');
    int error = 0;
    for (;;) {
        if (::write(descriptor, block.constData(), size_t(block.size())) < 0) {
            error = errno;
            break;
        }
    }
    // The last partial block, byte by byte.
    while (error == ENOSPC && ::write(descriptor, "x", 1) == 1) {
    }
    ::close(descriptor);
    return error == ENOSPC;
}

} // namespace quenmoss::testing
