#pragma once

#include "platform/alertpresenter.h"

#include <QStringList>

namespace quenmoss::testing {

// An alert presenter that notes each alert's message, informative text and button, in
// that order, and is dismissed at once.
class RecordingAlerts : public AlertPresenter {
public:
    explicit RecordingAlerts(QStringList *shown) : m_shown(shown) {}
    QCoro::Task<void> showWarning(QString message, QString informativeText, QString button) override
    {
        *m_shown << message << informativeText << button;
        co_return;
    }

private:
    QStringList *m_shown;
};

} // namespace quenmoss::testing
