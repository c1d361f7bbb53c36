/*
 * Wraps one root view in a top-level widget that deletes itself on close, sizes it from a Style,
 * and keeps its frame as base64 text in the user settings under the autosave name. placeInitially
 * must run before anything is saved. Until it sets m_placed, moves and resizes start no timer and
 * saveGeometryNow writes nothing, so the constructor's own resizes never overwrite the stored
 * frame. After that, each move or resize restarts a single-shot timer, and closing writes at once.
 */
#include "shell/shellwindow.h"

#include "platform/usersettings.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

// A window of one size offers neither minimise nor maximise, only its close button.
Qt::WindowFlags flagsFor(const ShellWindow::Style &style)
{
    if (!style.minimumSize.isEmpty())
        return Qt::Window;
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

} // namespace

ShellWindow::ShellWindow(const Style &style, QWidget *rootView, UserSettings &settings)
    : QWidget(nullptr, flagsFor(style)), m_rootView(rootView), m_settings(settings), m_autosaveName(style.autosaveName),
      m_contentSize(style.contentSize)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(style.title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
    // The same empty-minimum test as flagsFor. A fixed size sets the minimum and the maximum both
    // to contentSize.
    if (style.minimumSize.isEmpty()) {
        setFixedSize(style.contentSize);
    } else {
        setMinimumSize(style.minimumSize);
        resize(style.contentSize);
    }
    // A burst of moves and resizes while dragging is written once it settles.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(400);
    connect(&m_saveTimer, &QTimer::timeout, this, &ShellWindow::saveGeometryNow);
}

ShellWindow::~ShellWindow() = default;

void ShellWindow::placeInitially()
{
    if (!m_autosaveName.isEmpty()) {
        const QByteArray saved = QByteArray::fromBase64(m_settings.value(m_autosaveName).toString().toLatin1());
        // A missing or undecodable value gives an empty array, or makes restoreGeometry fail; both
        // fall through to the centred placement below.
        if (!saved.isEmpty() && restoreGeometry(saved)) {
            const QRect frame = geometry();
            for (QScreen *screen : QGuiApplication::screens()) {
                // The whole frame must lie inside one screen's available area. A frame spanning
                // two screens, or left on a screen no longer connected, is dropped.
                if (screen->availableGeometry().contains(frame)) {
                    m_placed = true;
                    return;
                }
            }
            // Clears a maximised or full-screen state the restore may have set, before the frame
            // is replaced below.
            setWindowState(Qt::WindowNoState);
        }
    }
    // Never smaller than the minimum. For example, content 860x760 with minimum 680x620 stays
    // 860x760.
    resize(m_contentSize.expandedTo(minimumSize()));
    // Centres on the screen under the pointer, falling back to the primary screen; with no screen
    // at all the position is left to Qt.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    m_placed = true;
}

void ShellWindow::saveGeometryNow()
{
    // Stopped first so that a pending timeout does not write the same frame a second time.
    m_saveTimer.stop();
    if (m_autosaveName.isEmpty() || !m_placed)
        return;
    m_settings.setValue(m_autosaveName, QString::fromLatin1(saveGeometry().toBase64()));
}

void ShellWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_placed && isVisible() && !m_autosaveName.isEmpty())
        m_saveTimer.start();
}

void ShellWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_placed && isVisible() && !m_autosaveName.isEmpty())
        m_saveTimer.start();
}

void ShellWindow::closeEvent(QCloseEvent *event)
{
    saveGeometryNow();
    QWidget::closeEvent(event);
}

} // namespace quenmoss
