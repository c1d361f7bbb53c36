#include "diagnostics/locallogbuffer.h"

#include "base/atomicwriter.h"
#include "platform/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace quenmoss {

namespace {

std::vector<AppLogEntry> decodeLines(const QByteArray &bytes)
{
    std::vector<AppLogEntry> decoded;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        try {
            decoded.push_back(AppLogEntry::fromJson(json::parse(std::string_view(line.constData(), line.size()))));
        } catch (const std::exception &) {
            // A damaged or foreign line is left out; the next rewrite drops it.
        }
    }
    return decoded;
}

// The whole file, or nothing when it cannot be read in full or is not UTF-8: rewriting
// from a partial read would drop the lines that were not read.
std::optional<QByteArray> readWholeUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    if (utf8.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace

LocalLogBuffer::LocalLogBuffer(std::optional<QString> logPath, double retentionInterval)
    : m_logPath(logPath ? *logPath : defaultLogPath())
    , m_retentionInterval(retentionInterval)
{
}

// The executor, the last member, finishes the queued jobs before the rest goes.
LocalLogBuffer::~LocalLogBuffer() = default;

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
    appendLine(entry);
    prune(entry.timestamp);
}

void LocalLogBuffer::appendLine(const AppLogEntry &entry)
{
    if (m_logPath.isEmpty())
        return;
    QByteArray line;
    try {
        line = QByteArray::fromStdString(compactLine(entry));
    } catch (const std::exception &) {
        return;
    }
    line.append('\n');

    QDir().mkpath(QFileInfo(m_logPath).absolutePath());
    if (!QFile::exists(m_logPath)) {
        try {
            writeDataAtomically(QByteArray(), m_logPath);
        } catch (const std::exception &) {
        }
    }
    QFile file(m_logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line);
    file.close();
}

void LocalLogBuffer::prune(Date now)
{
    const Date cutoff = now.adding(-m_retentionInterval);
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_entries, [cutoff](const AppLogEntry &entry) { return entry.timestamp < cutoff; });
    }
    if (m_logPath.isEmpty())
        return;

    const std::optional<QByteArray> bytes = readWholeUtf8File(m_logPath);
    if (!bytes)
        return;

    QByteArray content;
    for (const AppLogEntry &entry : decodeLines(*bytes)) {
        if (entry.timestamp < cutoff)
            continue;
        try {
            content.append(QByteArray::fromStdString(compactLine(entry)));
            content.append('\n');
        } catch (const std::exception &) {
        }
    }
    // Rewriting an unchanged file would only cost a write.
    if (content == *bytes)
        return;
    try {
        writeDataAtomically(content, m_logPath);
    } catch (const std::exception &) {
    }
}

std::optional<std::vector<AppLogEntry>> LocalLogBuffer::readFileEntries() const
{
    if (m_logPath.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWholeUtf8File(m_logPath);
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

} // namespace quenmoss
