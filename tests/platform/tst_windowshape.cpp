#include "platform/compositorwatch.h"
#include "platform/panel.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"
#include "support/windowshapeprobe.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

class SolidPanel : public Panel {
public:
    SolidPanel(QColor colour, int level, bool ignoresMouse = true)
        : Panel(PanelStyle{.level = level, .ignoresMouseEvents = ignoresMouse}), m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// Draws alpha just below and at one half, a soft gradient and solid shapes, so the edge of
// the shape falls between pixels of every kind.
class PicturePanel : public Panel {
public:
    explicit PicturePanel(const PanelStyle &style) : Panel(style) {}
    int variant = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        if (variant == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(200, 30, 30));
            painter.drawEllipse(QRectF(6.3, 5.7, 41, 33));
            painter.fillRect(QRect(60, 4, 20, 20), QColor(20, 20, 200, 127));
            painter.fillRect(QRect(60, 26, 20, 20), QColor(20, 20, 200, 128));
            QLinearGradient ramp(QPointF(0, 0), QPointF(100, 0));
            ramp.setColorAt(0, QColor(0, 160, 0, 0));
            ramp.setColorAt(1, QColor(0, 160, 0, 255));
            painter.fillRect(QRect(0, 50, 100, 14), ramp);
        } else {
            painter.setPen(QPen(QColor(240, 200, 0), 3.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(10, 60), QPointF(90, 8));
        }
    }
};

void settle()
{
    xcb_connection_t *c = x11::connection();
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QTest::qWait(50);
}

xcb_window_t windowOf(const Panel &panel)
{
    return static_cast<xcb_window_t>(panel.nativeWindowId());
}

QRegion drawnRegion(Panel &panel)
{
    return regionOfDrawnPixels(panel.grab().toImage());
}

QImage grabScreen(const QRect &qtRect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, qtRect.x(), qtRect.y(), qtRect.width(), qtRect.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

xcb_window_t windowUnderPointer()
{
    xcb_connection_t *c = x11::connection();
    auto *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, x11::rootWindow()), nullptr);
    const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return child;
}

} // namespace

class TestWindowShape : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!x11::connection())
            QSKIP("needs an X server");
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager already runs on this display");
    }

    void windowShowsExactlyTheDrawnPixels()
    {
        const QColor backdrop(230, 225, 210);
        SolidPanel below(backdrop, WindowLevel::status);
        below.setStageFrame(QRectF(190, 290, 140, 100));
        below.orderFront();
        PicturePanel panel(PanelStyle{.level = WindowLevel::screenSaver});
        const QRectF stage(200, 300, 100, 64);
        panel.setStageFrame(stage);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        const QRegion drawn = drawnRegion(panel);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(drawn.boundingRect() != panel.rect());
        QTRY_COMPARE(boundingRegion(windowOf(panel)), drawn);
        // Alpha 127 is cut away, 128 stays.
        QVERIFY(!drawn.intersects(QRect(60, 4, 20, 20)));
        QVERIFY(drawn.contains(QRect(60, 26, 20, 20)));

        // On screen the cut-away pixels show the panel below instead of black.
        settle();
        const QRect qt = StageCoordinates::current().toQtWindowGeometry(stage);
        const QImage screen = grabScreen(qt);
        screen.save(QStringLiteral("/tmp/quenmoss-shaped-panel-screen.png"));
        int wrong = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const bool shown = drawn.contains(QPoint(x, y));
                const QColor pixel = screen.pixelColor(x, y);
                if (!shown && pixel.rgb() != backdrop.rgb())
                    ++wrong;
                if (shown && pixel.rgb() == backdrop.rgb())
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
        QCOMPARE(screen.pixelColor(26, 22), QColor(200, 30, 30));

        // A new picture reshapes the window.
        panel.variant = 1;
        panel.update();
        const QRegion line = drawnRegion(panel);
        QVERIFY(line != drawn);
        QTRY_COMPARE(boundingRegion(windowOf(panel)), line);

        // Ordered out and in again, it still shows only its picture.
        panel.orderOut();
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        settle();
        QCOMPARE(boundingRegion(windowOf(panel)), line);
    }

    void shapingLeavesTheInputRegionAlone()
    {
        SolidPanel below(Qt::darkCyan, WindowLevel::status, false);
        below.setStageFrame(QRectF(400, 300, 100, 64));
        below.orderFront();
        PicturePanel through(PanelStyle{.level = WindowLevel::screenSaver, .ignoresMouseEvents = true});
        through.setStageFrame(QRectF(400, 300, 100, 64));
        through.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QVERIFY(QTest::qWaitForWindowExposed(&through));
        QTRY_COMPARE(boundingRegion(windowOf(through)), drawnRegion(through));
        settle();

        // Click-through stays click-through, even over its drawn pixels.
        QCOMPARE(inputRegion(windowOf(through)), QRegion());
        const QPoint overTheDisc = StageCoordinates::current().toQtWindowGeometry(through.stageFrame()).topLeft()
            + QPoint(26, 22);
        QCursor::setPos(overTheDisc);
        settle();
        QCOMPARE(windowUnderPointer(), windowOf(below));

        // A panel that takes the mouse keeps it there.
        through.setIgnoresMouseEvents(false);
        QVERIFY(QTest::qWaitForWindowExposed(&through));
        QCursor::setPos(QPoint(1, 1));
        settle();
        QCursor::setPos(overTheDisc);
        settle();
        QCOMPARE(windowUnderPointer(), windowOf(through));
        QCursor::setPos(QPoint(1, 1));
    }

    void shapeIsClearedWhileACompositingManagerRuns()
    {
        if (!CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        PicturePanel panel(PanelStyle{.level = WindowLevel::screenSaver});
        panel.setStageFrame(QRectF(600, 300, 100, 64));
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QRegion drawn = drawnRegion(panel);
        QTRY_COMPARE(boundingRegion(windowOf(panel)), drawn);

        QSignalSpy changes(&CompositorWatch::shared(), &CompositorWatch::compositingChanged);
        CompositingManager compositor;
        QVERIFY(compositor.start());
        QTRY_VERIFY(CompositorWatch::shared().isCompositing());
        QCOMPARE(changes.size(), 1);
        QTRY_VERIFY(!isBoundingShaped(windowOf(panel)));
        // A panel shown while the compositor runs is not shaped either.
        PicturePanel later(PanelStyle{.level = WindowLevel::screenSaver});
        later.setStageFrame(QRectF(600, 400, 100, 64));
        later.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        settle();
        QVERIFY(!isBoundingShaped(windowOf(later)));

        compositor.stop();
        QTRY_VERIFY(!CompositorWatch::shared().isCompositing());
        QCOMPARE(changes.size(), 2);
        QTRY_COMPARE(boundingRegion(windowOf(panel)), drawn);
        QTRY_COMPARE(boundingRegion(windowOf(later)), drawnRegion(later));
    }
};

QTEST_MAIN(TestWindowShape)
#include "tst_windowshape.moc"
