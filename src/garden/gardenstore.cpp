#include "garden/gardenstore.h"

#include "base/checkedjson.h"
#include "base/storefiles.h"
#include "base/uuidtext.h"
#include "diagnostics/applog.h"
#include "garden/gardenstatevalidationerror.h"
#include "garden/gardenstoreerror.h"
#include "tasks/storefailures.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <string>
#include <string_view>

namespace quenmoss {
namespace {

using storefiles::copyFile;
using storefiles::existsForLoad;
using storefiles::makeDirectory;
using storefiles::readFile;
using storefiles::removeIfPresent;
using storefiles::removeStaleTemporaryFiles;
using storefiles::replaceLinkWithCopy;
using storefiles::syncDirectory;

const QString primaryFileName = QStringLiteral("garden.json");
const QString previousFileName = QStringLiteral("garden.previous.json");

std::string_view viewOf(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray encode(const GardenState &state)
{
    const std::string text = state.encoded();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<json::Json> parsed(const QByteArray &bytes)
{
    try {
        return json::parse(viewOf(bytes));
    } catch (const json::JsonFormatError &) {
        return std::nullopt;
    }
}

// The file's "schemaVersion" when it is an integer there; nothing otherwise, in which
// case the full decode decides.
std::optional<int64_t> probeSchemaVersion(const json::Json &document)
{
    try {
        return json::read<int64_t>(document, "schemaVersion");
    } catch (const json::JsonFormatError &) {
        return std::nullopt;
    }
}

GardenState validState(const json::Json &document)
{
    GardenState state = GardenState::fromJson(document);
    state.validate();
    return state;
}

GardenState decodeValid(const QByteArray &bytes)
{
    return validState(json::parse(viewOf(bytes)));
}

std::optional<GardenState> readUsableState(const QString &path, const QString &directory)
{
    try {
        return decodeValid(readFile(path, directory));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

GardenStore::GardenStore(const QString &directory, GardenStoreIO io, const Clock &clock, QObject *parent)
    : QObject(parent),
      m_directory(QDir::cleanPath(directory)),
      m_primaryPath(QDir(m_directory).filePath(primaryFileName)),
      m_previousPath(QDir(m_directory).filePath(previousFileName)),
      m_io(std::move(io)),
      m_clock(clock)
{
}

GardenStore::~GardenStore() = default;

QCoro::Task<GardenLoadOutcome> GardenStore::load()
{
    return m_executor.run([this] { return loadNow(); });
}

QCoro::Task<GardenState> GardenStore::currentState()
{
    return m_executor.run([this] { return requireLoaded(); });
}

QCoro::Task<void> GardenStore::save(GardenState state)
{
    return m_executor.run([this, state = std::move(state)]() mutable {
        withFailuresForUser(QStringLiteral("无法保存花园"), "store_write_failed", [&] { saveNow(std::move(state)); });
    });
}

QCoro::Task<void> GardenStore::reset(Date at)
{
    return m_executor.run(
        [this, at] { withFailuresForUser(QStringLiteral("无法清除花园"), "store_write_failed", [&] { resetNow(at); }); });
}

const GardenState &GardenStore::requireLoaded() const
{
    if (!m_state)
        throw GardenStoreError(GardenStoreError::Kind::notLoaded);
    return *m_state;
}

GardenLoadOutcome GardenStore::loadNow()
{
    // Reading needs no claim; tidying does, and is left for later without one: a
    // temporary file may be another copy's write in progress.
    m_readUnder = m_io.tryClaim();
    return readFiles(m_readUnder.has_value());
}

void GardenStore::claimForChange()
{
    const std::uint64_t tenure = m_io.claim();
    if (m_readUnder == tenure)
        return;
    // Taken after the load, or again after losing it: another copy may have saved since,
    // and writing what was read then would drop what it saved.
    const GardenState seen = requireLoaded();
    readFiles(true);
    m_readUnder = tenure;
    if (*m_state != seen) {
        AppLog::info(AppLogCategory::store, "garden_reread reason=changed_by_another_copy");
        throw ChangedSinceReadError();
    }
}

GardenLoadOutcome GardenStore::readFiles(bool claimed)
{
    if (claimed) {
        makeDirectory(m_directory);
        // Left by a write that was interrupted between its temporary file and the rename.
        removeStaleTemporaryFiles(m_directory, primaryFileName);
        removeStaleTemporaryFiles(m_directory, previousFileName);
    }

    if (!existsForLoad(m_primaryPath, m_directory)) {
        m_state = GardenState::empty(Date::distantPast());
        return GardenLoadOutcome::empty();
    }

    // Parsed once: the version probe and the full decode read the same document.
    const std::optional<json::Json> document = parsed(readFile(m_primaryPath, m_directory));

    if (const auto version = document ? probeSchemaVersion(*document) : std::nullopt;
        version && *version != gardenSchemaVersion) {
        if (*version != 1)
            throw GardenStateValidationError::unsupportedSchema(*version);
        // The old garden cannot be carried over, but the user's file is kept aside
        // rather than overwritten.
        quarantinePrimary();
        GardenState fresh = GardenState::empty(m_clock.now());
        writeWithoutHistory(fresh);
        m_state = std::move(fresh);
        return GardenLoadOutcome::resetForSchemaUpgrade(1);
    }

    if (document) {
        try {
            m_state = validState(*document);
            return GardenLoadOutcome::loaded();
        } catch (const std::exception &) {
            // Unusable: handled below by quarantine and recovery.
        }
    }

    const QString corruptPath = quarantinePrimary();
    // A linked file that did not load may be the user's own file elsewhere: the link
    // gives way in the data folder, and what it points to is never written.
    replaceLinkWithCopy(m_primaryPath, m_directory);

    std::optional<GardenState> previous;
    if (QFileInfo::exists(m_previousPath))
        previous = readUsableState(m_previousPath, m_directory);
    if (previous) {
        m_io.writeAtomically(encode(*previous), m_primaryPath);
        m_state = std::move(*previous);
        return GardenLoadOutcome::recoveredFromPrevious(corruptPath);
    }

    GardenState fresh = GardenState::empty(m_clock.now());
    m_io.writeAtomically(encode(fresh), m_primaryPath);
    m_state = std::move(fresh);
    return GardenLoadOutcome::resetAfterCorruption(corruptPath);
}

QString GardenStore::quarantinePrimary()
{
    m_io.claim();
    const QString name = QStringLiteral("garden.corrupt-%1.json").arg(uuidQString(QUuid::createUuid()));
    const QString path = QDir(m_directory).filePath(name);
    copyFile(m_primaryPath, path, m_directory);
    return path;
}

void GardenStore::writeWithoutHistory(const GardenState &state)
{
    m_io.claim();
    makeDirectory(m_directory);
    m_io.writeAtomically(encode(state), m_primaryPath);
    removeIfPresent(m_previousPath, m_directory);
    syncDirectory(m_directory);
}

void GardenStore::saveNow(GardenState state)
{
    requireLoaded();
    state.validate();
    const QByteArray bytes = encode(state);
    claimForChange();
    makeDirectory(m_directory);
    if (QFileInfo::exists(m_primaryPath)) {
        removeIfPresent(m_previousPath, m_directory);
        copyFile(m_primaryPath, m_previousPath, m_directory);
    }
    m_io.writeAtomically(bytes, m_primaryPath);
    m_state = std::move(state);
}

void GardenStore::resetNow(Date at)
{
    requireLoaded();
    GardenState fresh = GardenState::empty(at);
    fresh.validate();
    claimForChange();
    writeWithoutHistory(fresh);
    m_state = std::move(fresh);
}

} // namespace quenmoss
