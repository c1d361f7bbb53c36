#include "diagnostics/locallogbuffer.h"

#include "base/atomicwriter.h"
#include "base/storefiles.h"
#include "platform/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <utility>

namespace quenmoss {

namespace {

// A failed rewrite is tried again once the log has moved on by this much.
constexpr double rewriteRetryInterval = 60;

// The decodable lines, in file order; nothing once `stop` is set.
std::optional<std::vector<AppLogEntry>> decodeLines(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr)
{
    std::vector<AppLogEntry> decoded;
    qsizetype start = 0;
    while (start < bytes.size()) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const std::string_view line(bytes.constData() + start, std::size_t(end - start));
        start = end + 1;
        if (line.empty())
            continue;
        try {
            decoded.push_back(AppLogEntry::fromJson(json::parse(line)));
        } catch (const std::exception &) {
            // A damaged or foreign line is left out; the next rewrite drops it.
        }
    }
    return decoded;
}

// The whole file, or nothing when it cannot be read in full: rewriting from a partial
// read would drop the lines that were not read. Bytes that are not UTF-8 (a line torn
// inside a character) only cost their own line, which does not decode.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;


// Makes the log's folder and the data folder it lies in, both the user's alone; false
// when either cannot be made or is not a folder of ours (a link, someone else's).
bool makePrivateFolders(const QString &folder)
{
    try {
        storefiles::makeDirectory(QFileInfo(folder).path());
        storefiles::makeDirectory(folder);
    } catch (const FileWriteError &) {
        return false;
    }
    return true;
}

} // namespace

LocalLogBuffer::LocalLogBuffer(std::optional<QString> logPath, double retentionInterval)
    : m_logPath(logPath ? *logPath : defaultLogPath())
    , m_retentionInterval(retentionInterval)
{
}

LocalLogBuffer::~LocalLogBuffer()
{
    finishForQuit();
}

LocalLogBuffer &LocalLogBuffer::shared()
{
    static LocalLogBuffer buffer;
    return buffer;
}

QString LocalLogBuffer::defaultLogPath()
{
    try {
        return QDir(defaultDataFolder()).filePath(QStringLiteral("Logs/diagnostics.jsonl"));
    } catch (const std::exception &) {
        return {};
    }
}

void LocalLogBuffer::append(AppLogEntry entry) noexcept
{
    try {
        m_executor.post([this, entry = std::move(entry)] {
            try {
                appendNow(entry);
            } catch (...) {
                // Nothing about the log is reported anywhere.
            }
        });
    } catch (...) {
    }
}

void LocalLogBuffer::appendNow(const AppLogEntry &entry)
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.push_back(entry);
        while (m_entries.size() > memoryCapacity)
            m_entries.pop_front();
    }
    if (appendLine(entry))
        m_oldestInFile = std::min(m_oldestInFile, entry.timestamp);
    prune(entry.timestamp);
}

bool LocalLogBuffer::appendLine(const AppLogEntry &entry)
{
    if (m_logPath.isEmpty())
        return false;
    QByteArray line;
    try {
        line = QByteArray::fromStdString(compactLine(entry));
    } catch (const std::exception &) {
        return false;
    }
    line.append('\n');

    const QString folder = QFileInfo(m_logPath).absolutePath();
    if (!makePrivateFolders(folder))
        return false;
    if (!m_permissionsChecked) {
        // Tasks' ids and errors are nobody else's business; a log or folder left readable
        // by an earlier version is closed once per run.
        m_permissionsChecked = true;
        if (QFileInfo(folder).fileName() == QLatin1String("Logs"))
            QFile::setPermissions(folder, privateFolder);
        if (QFileInfo::exists(m_logPath))
            QFile::setPermissions(m_logPath, privateFile);
    }
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered, privateFile))
        return false;
    // A line cut short by a crash or a full disk has no line feed: gluing ours to it would
    // lose both, and torn bytes would stay inside a line that never decodes.
    const qint64 size = file.size();
    char last = '\n';
    if (size > 0 && (!file.seek(size - 1) || file.read(&last, 1) != 1))
        return false;
    if (last != '\n')
        line.prepend('\n');
    const bool written = file.write(line) == line.size();
    file.close();
    return written;
}

void LocalLogBuffer::prune(Date now)
{
    const Date cutoff = now.adding(-m_retentionInterval);
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_entries, [cutoff](const AppLogEntry &entry) { return entry.timestamp < cutoff; });
    }
    if (m_logPath.isEmpty() || m_quitting.load())
        return;
    // Nothing in the file can have left the window yet.
    if (m_fileKnown && !(m_oldestInFile < cutoff))
        return;
    if (!m_fileKnown && now < m_nextRewriteAttempt)
        return;
    if (!m_cleanedUp) {
        // Left by a rewrite that was interrupted between its temporary file and the rename.
        const QFileInfo log(m_logPath);
        storefiles::removeStaleTemporaryFiles(log.absolutePath(), log.fileName());
        m_cleanedUp = true;
    }
    m_fileKnown = rewriteFile(cutoff);
    if (!m_fileKnown)
        m_nextRewriteAttempt = now.adding(rewriteRetryInterval);
}

bool LocalLogBuffer::rewriteFile(Date cutoff)
{
    const std::optional<QByteArray> bytes = readWholeFile(m_logPath);
    if (!bytes)
        return false;
    const auto decoded = decodeLines(*bytes, &m_quitting);
    if (!decoded)
        return false;

    QByteArray content;
    Date oldest{std::numeric_limits<double>::infinity()};
    for (const AppLogEntry &entry : *decoded) {
        if (entry.timestamp < cutoff)
            continue;
        try {
            content.append(QByteArray::fromStdString(compactLine(entry)));
            content.append('\n');
            oldest = std::min(oldest, entry.timestamp);
        } catch (const std::exception &) {
        }
    }
    if (m_quitting.load())
        return false;
    // Rewriting an unchanged file would only cost a write.
    if (content != *bytes) {
        try {
            writeDataAtomically(content, m_logPath);
        } catch (const std::exception &) {
            return false;
        }
    }
    m_oldestInFile = oldest;
    return true;
}

std::optional<std::vector<AppLogEntry>> LocalLogBuffer::readFileEntries() const
{
    if (m_logPath.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWholeFile(m_logPath);
    if (!bytes)
        return std::nullopt;
    return decodeLines(*bytes);
}

QByteArray LocalLogBuffer::exportNow(Date since) const
{
    std::vector<AppLogEntry> recent;
    for (const AppLogEntry &entry : entries()) {
        if (entry.timestamp >= since)
            recent.push_back(entry);
    }

    std::vector<AppLogEntry> exported;
    if (const auto fromFile = readFileEntries()) {
        QHash<QUuid, std::size_t> positions;
        const auto collect = [&](const AppLogEntry &entry) {
            const auto found = positions.constFind(entry.id);
            if (found != positions.constEnd()) {
                exported[*found] = entry; // the copy in memory wins
            } else {
                positions.insert(entry.id, exported.size());
                exported.push_back(entry);
            }
        };
        for (const AppLogEntry &entry : *fromFile) {
            if (entry.timestamp >= since)
                collect(entry);
        }
        for (const AppLogEntry &entry : recent)
            collect(entry);
        std::stable_sort(exported.begin(), exported.end(),
                         [](const AppLogEntry &a, const AppLogEntry &b) { return a.timestamp < b.timestamp; });
    } else {
        exported = std::move(recent);
    }

    json::Json array = json::Json::array();
    for (const AppLogEntry &entry : exported)
        array.push_back(entry.toJson());
    // nlohmann's objects keep their keys sorted.
    return QByteArray::fromStdString(array.dump(2, ' ', false, json::Json::error_handler_t::replace));
}

QCoro::Task<QByteArray> LocalLogBuffer::exportSince(Date since)
{
    return m_executor.run([this, since] { return exportNow(since); });
}

std::vector<AppLogEntry> LocalLogBuffer::entries() const
{
    QMutexLocker lock(&m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

void LocalLogBuffer::waitForIdle()
{
    m_executor.waitForIdle();
}

void LocalLogBuffer::setFolderCreationObserverForTesting(std::function<void(const QString &folder)> observer)
{
    storefiles::setFolderCreationObserverForTesting(std::move(observer));
}

void LocalLogBuffer::finishForQuit()
{
    m_quitting.store(true);
    m_executor.waitForIdle();
}

} // namespace quenmoss
