#include "platform/compositorwatch.h"
#include "platform/panel.h"
#include "platform/stagecoordinates.h"
#include "platform/windowshape.h"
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

// A disc on a clear panel, placed by its centre.
class DiscPanel : public Panel {
public:
    DiscPanel() : Panel(PanelStyle{.level = WindowLevel::screenSaver}) {}
    QPointF centre;
    double radius = 10;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 122, 255));
        painter.drawEllipse(centre, radius, radius);
    }
};

// Counts the exposures that reach Qt for one window.
class ExposeCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose)
            ++count;
        return false;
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

// A plain X window of the test's own, never mapped: only its shape is looked at.
xcb_window_t createBareWindow(QSize size)
{
    xcb_connection_t *c = x11::connection();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11::rootWindow(), 0, 0, uint16_t(size.width()),
                      uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    return window;
}

QImage discAt(QSize size, QPointF centre, double radius, QColor colour)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
    return picture;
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

    // A frame that shows more of the window than the one before: the grown part shows the
    // new pixels at once, and they are sent once (X's report of the growth does not make Qt
    // send them again).
    void grownShapeShowsTheNewPixels_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<double>("fromRadius");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<double>("toRadius");
        QTest::newRow("moving down") << QPointF(40, 24) << 12.0 << QPointF(40, 36) << 12.0;
        QTest::newRow("growing in place") << QPointF(50, 32) << 8.0 << QPointF(50, 32) << 20.0;
        QTest::newRow("to the other side") << QPointF(20, 20) << 10.0 << QPointF(80, 44) << 10.0;
    }
    void grownShapeShowsTheNewPixels()
    {
        QFETCH(QPointF, from);
        QFETCH(double, fromRadius);
        QFETCH(QPointF, to);
        QFETCH(double, toRadius);
        const QColor backdrop(230, 225, 210);
        SolidPanel below(backdrop, WindowLevel::status);
        below.setStageFrame(QRectF(390, 490, 120, 84));
        below.orderFront();
        DiscPanel panel;
        panel.centre = from;
        panel.radius = fromRadius;
        const QRectF stage(400, 500, 100, 64);
        panel.setStageFrame(stage);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QTRY_COMPARE(boundingRegion(windowOf(panel)), drawnRegion(panel));
        settle();

        ExposeCounter exposures;
        panel.windowHandle()->installEventFilter(&exposures);
        panel.centre = to;
        panel.radius = toRadius;
        panel.update();
        const QRegion drawn = drawnRegion(panel);
        QTRY_COMPARE(boundingRegion(windowOf(panel)), drawn);
        settle();
        QCOMPARE(exposures.count, 0);

        const QImage screen = grabScreen(StageCoordinates::current().toQtWindowGeometry(stage));
        int wrong = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const bool shown = drawn.contains(QPoint(x, y));
                if (shown == (screen.pixelColor(x, y).rgb() == backdrop.rgb()))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
        QCOMPARE(screen.pixelColor(to.toPoint()), QColor(0, 122, 255));
    }

    // A new picture reaches the shape in two steps around its pixels: before them, the window
    // shows only what the old and the new picture both draw (never a pixel the new picture
    // cleared, which X would show black); after them, exactly the new picture. Each step is
    // one request carrying only the rows that changed.
    void framesReachTheShapeAroundTheirPixels_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("a drop moving down") << QPointF(40, 30) << QPointF(40, 44);
        QTest::newRow("moving sideways") << QPointF(30, 60) << QPointF(50, 60);
        QTest::newRow("to a place of its own") << QPointF(20, 20) << QPointF(60, 100);
    }
    void framesReachTheShapeAroundTheirPixels()
    {
        const QSize size(80, 140);
        const xcb_window_t window = createBareWindow(size);
        auto destroy = qScopeGuard([window] { xcb_destroy_window(x11::connection(), window); });
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        WindowShape shape;
        shape.setWindow(window);
        QImage before = discAt(size, from, 12, QColor(0, 122, 255));
        shape.shapeTo(before, size);
        const QRegion old = regionOfDrawnPixels(before);
        QCOMPARE(boundingRegion(window), old);

        QImage after = discAt(size, to, 12, QColor(0, 122, 255));
        const QRegion next = regionOfDrawnPixels(after);
        const uint64_t requests = WindowShape::requestCount();
        shape.prepare(after, size);
        QVERIFY(shape.hasPendingCommit());
        QCOMPARE(boundingRegion(window), old & next);
        shape.commit();
        QCOMPARE(boundingRegion(window), next);
        QVERIFY(WindowShape::requestCount() - requests <= 2);

        // The same picture again sends nothing.
        const uint64_t settled = WindowShape::requestCount();
        shape.prepare(after, size);
        shape.commit();
        QCOMPARE(WindowShape::requestCount(), settled);
    }

    // X shows a shaped window's pixels as they are, without blending: a kept pixel that is
    // partly transparent goes out in its own colour rather than premultiplied towards black.
    // A lower threshold keeps a faint stroke.
    void keptPixelsShowTheirOwnColour_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("kept");
        QTest::newRow("half opaque, usual threshold") << 128 << 128 << true;
        QTest::newRow("faint, usual threshold") << 128 << 115 << false;
        QTest::newRow("faint, lowered threshold") << 64 << 115 << true;
        QTest::newRow("fainter still") << 64 << 60 << false;
    }
    void keptPixelsShowTheirOwnColour()
    {
        QFETCH(int, threshold);
        QFETCH(int, alpha);
        QFETCH(bool, kept);
        const QSize size(20, 10);
        const xcb_window_t window = createBareWindow(size);
        auto destroy = qScopeGuard([window] { xcb_destroy_window(x11::connection(), window); });
        WindowShape shape;
        shape.setWindow(window);
        shape.setAlphaThreshold(threshold);
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        picture.setPixelColor(5, 5, QColor(0, 122, 255, alpha));
        shape.prepare(picture, size);
        shape.commit();
        QCOMPARE(boundingRegion(window), kept ? QRegion(5, 5, 1, 1) : QRegion());
        const QRgb stored = reinterpret_cast<const QRgb *>(picture.constScanLine(5))[5];
        if (kept) {
            QCOMPARE(qAlpha(stored), alpha);
            QVERIFY2(qAbs(qGreen(stored) - 122) <= 2 && qAbs(qBlue(stored) - 255) <= 2,
                     qPrintable(QString::number(stored, 16)));
        }
    }

    // With a compositor too, a panel shows nothing between being mapped and its first
    // picture reaching the server: a fresh window's pixels are undefined until then.
    void nothingShowsBeforeTheFirstPictureUnderACompositor()
    {
        if (!CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        CompositingManager compositor;
        QVERIFY(compositor.start());
        QTRY_VERIFY(CompositorWatch::shared().isCompositing());
        PicturePanel panel(PanelStyle{.level = WindowLevel::screenSaver});
        panel.setStageFrame(QRectF(800, 300, 100, 64));
        panel.orderFront();
        xcb_connection_t *c = x11::connection();
        xcb_flush(c);
        // Mapped, not painted yet (no event has been handled since).
        QVERIFY(isBoundingShaped(windowOf(panel)));
        QCOMPARE(boundingRegion(windowOf(panel)), QRegion());
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Once painted, the compositor blends every pixel: a plain rectangle.
        QTRY_VERIFY(!isBoundingShaped(windowOf(panel)));
        // Ordered out and in again: hidden again until the picture is back.
        panel.orderOut();
        panel.orderFront();
        xcb_flush(c);
        QCOMPARE(boundingRegion(windowOf(panel)), QRegion());
        QTRY_VERIFY(!isBoundingShaped(windowOf(panel)));
        compositor.stop();
        QTRY_VERIFY(!CompositorWatch::shared().isCompositing());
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
