#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace quenmoss {

class AppEnvironment;
class ContentBackend;
class ContentModel;

// The main window's root view: the welcome screen until the user confirmed it once
// ("hasCompletedM1Welcome"), then the overview with the counts, the task lists and the
// display state. Under "--ui-testing" it starts on the overview and never writes the
// preference. It draws its model and hands it the buttons' clicks.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(ContentBackend &backend, QWidget *parent = nullptr);
    // Over the application environment, through a backend of the window's own.
    explicit ContentView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~ContentView() override;

    ContentModel &model() const { return *m_model; }

    bool showsWelcome() const;
    // The welcome's button: stores the confirmation, then shows the overview at once.
    void finishWelcome();

    QWidget *welcomeScreen() const { return m_welcome; }
    QWidget *overview() const { return m_overview; }
    // Where the task lists sit in the overview.
    QWidget *taskManagementSlot() const { return m_taskManagement; }

signals:
    // Each time the overview comes on screen and asks for fresh lists.
    void refreshStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildOverview();
    QBoxLayout *buildHeader();
    QWidget *buildErrorCallout();
    QBoxLayout *buildTiles();
    QWidget *buildStatus();
    void showOverview();
    void showWelcomeFinished();

    ContentModel *m_model = nullptr;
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
