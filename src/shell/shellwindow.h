#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace quenmoss {

class UserSettings;

// A titled top-level window around one root view. With an autosave name its geometry is
// kept in the user settings under that name and restored when it still fits a connected
// screen. Closing it destroys it; the application keeps running.
class ShellWindow : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QString title;
        QSize contentSize;
        // Empty: not resizable, and then not minimisable or maximisable either.
        QSize minimumSize;
        QString autosaveName;
    };

    ShellWindow(const Style &style, QWidget *rootView, UserSettings &settings);
    ~ShellWindow() override;

    QWidget *rootView() const { return m_rootView; }
    const QString &autosaveName() const { return m_autosaveName; }

    // The saved frame when it fits a connected screen, otherwise the content size centred.
    void placeInitially();
    void saveGeometryNow();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_rootView;
    UserSettings &m_settings;
    QString m_autosaveName;
    QSize m_contentSize;
    QTimer m_saveTimer;
    bool m_placed = false;
};

} // namespace quenmoss
