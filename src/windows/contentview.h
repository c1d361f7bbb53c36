#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace quenmoss {

class AppEnvironment;

// The main window's root view: the welcome screen until the user confirmed it once
// ("hasCompletedM1Welcome"), then the overview with the counts, the task lists and the
// display state. Under "--ui-testing" it starts on the overview and never writes the
// preference.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~ContentView() override;

    static const QString welcomePreferenceKey;

    bool showsWelcome() const { return m_showsWelcome; }
    // The welcome's button: stores the confirmation, then shows the overview at once.
    void finishWelcome();

    QWidget *welcomeScreen() const { return m_welcome; }
    QWidget *overview() const { return m_overview; }
    // Where the task lists sit in the overview.
    QWidget *taskManagementSlot() const { return m_taskManagement; }

signals:
    // Each time the overview comes on screen and asks the environment for fresh lists.
    void refreshStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildOverview();
    void refreshFromEnvironment();
    void startRefresh();

    QPointer<AppEnvironment> m_environment;
    bool m_showsWelcome = true;
    QStackedLayout *m_faces = nullptr;
    QWidget *m_welcome = nullptr;
    QWidget *m_overview = nullptr;
    QWidget *m_taskManagement = nullptr;

    QPushButton *m_newTaskButton = nullptr;
    QWidget *m_errorCallout = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_activeCount = nullptr;
    QLabel *m_completedCount = nullptr;
    QLabel *m_ruinCount = nullptr;
    QLabel *m_speciesCount = nullptr;
    QLabel *m_reasonSymbol = nullptr;
    QLabel *m_reasonText = nullptr;
    QLabel *m_geometrySummary = nullptr;
};

} // namespace quenmoss
