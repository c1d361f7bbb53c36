/*
 * Gives the main window its state and actions over a ContentBackend: the getters pass through to
 * the backend, widening counts to qlonglong, and the backend's changed signal is re-emitted as the
 * model's own. The one value it keeps is whether the welcome shows, set at construction and
 * cleared by finishWelcome.
 */
#include "windows/contentmodel.h"

#include "windows/contentbackend.h"

namespace quenmoss {

ContentModel::ContentModel(ContentBackend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_showsWelcome(!backend.isUITesting() && !backend.welcomeConfirmed())
{
    connect(&backend, &ContentBackend::changed, this, &ContentModel::changed);
}

void ContentModel::finishWelcome()
{
    // Returns without effect once the welcome is gone or when the backend fails to store the
    // confirmation, so welcomeFinished is emitted at most once.
    if (!m_showsWelcome || !m_backend.confirmWelcome())
        return;
    m_showsWelcome = false;
    emit welcomeFinished();
}

bool ContentModel::canCreateTask() const { return m_backend.taskStoreReady(); }
std::optional<QString> ContentModel::errorMessage() const { return m_backend.taskErrorMessage(); }
qlonglong ContentModel::activeCount() const { return qlonglong(m_backend.activeTaskCount()); }
qlonglong ContentModel::completedCount() const { return qlonglong(m_backend.completedTaskCount()); }
qlonglong ContentModel::ruinCount() const { return qlonglong(m_backend.ruinedTaskCount()); }
qlonglong ContentModel::speciesCount() const { return qlonglong(m_backend.speciesCount()); }
NotchVisibilityReason ContentModel::visibilityReason() const { return m_backend.visibilityReason(); }
QString ContentModel::visibilityText() const { return visibilityReasonText(m_backend.visibilityReason()); }
QString ContentModel::geometrySummary() const { return m_backend.geometrySummary(); }

void ContentModel::requestFlowerCollection() { m_backend.requestFlowerCollection(); }
void ContentModel::requestSettings() { m_backend.requestSettings(); }
void ContentModel::requestQuickCapture() { m_backend.requestQuickCapture(); }

void ContentModel::refresh()
{
    // refreshStarted is emitted before the request, so listeners see it ahead of any change the
    // backend publishes during the call.
    emit refreshStarted();
    m_backend.refreshTaskLists();
}

} // namespace quenmoss
