#pragma once

#include "notch/notchvisibilityreason.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quenmoss {

class ContentBackend;

// The main window's state and actions, without widgets: which face it shows, the
// overview's figures, error and display state, and the requests of its buttons.
class ContentModel : public QObject {
    Q_OBJECT
public:
    explicit ContentModel(ContentBackend &backend, QObject *parent = nullptr);

    ContentBackend &backend() const { return m_backend; }

    // The welcome until the user confirmed it once; never while testing.
    bool showsWelcome() const { return m_showsWelcome; }
    // The welcome's button: stores the confirmation, then the overview shows at once.
    void finishWelcome();

    bool canCreateTask() const;
    std::optional<QString> errorMessage() const;
    qlonglong activeCount() const;
    qlonglong completedCount() const;
    qlonglong ruinCount() const;
    qlonglong speciesCount() const;
    NotchVisibilityReason visibilityReason() const;
    QString visibilityText() const;
    QString geometrySummary() const;

    void requestFlowerCollection();
    void requestSettings();
    void requestQuickCapture();
    // The overview came on screen: asks for fresh lists.
    void refresh();

signals:
    // Any of the overview's values changed.
    void changed();
    void welcomeFinished();
    void refreshStarted();

private:
    ContentBackend &m_backend;
    bool m_showsWelcome = true;
};

} // namespace quenmoss
