#include "base/virtualtime.h"
#include "notch/screenframereader.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace quenmoss;

// The test display is one 1512 x 982 screen, so a Qt rectangle (x, y, w, h) is the stage
// rectangle (x, 982 - y - h, w, h).

class TestScreenFrameReader : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<QWidget> window;
    QList<QRectF> reports;

    ScreenFrameReader *makeReader(QRect geometry)
    {
        auto *reader = new ScreenFrameReader(window.get(), *time);
        reader->setGeometry(geometry);
        reader->setOnFrameChange([this](const QRectF &frame) { reports.append(frame); });
        return reader;
    }

    void showWindow()
    {
        window->setGeometry(100, 200, 400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        time->runDue();
    }

    QPoint windowOrigin() const { return window->mapToGlobal(QPoint(0, 0)); }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1512, 982)); }

    void init()
    {
        time = std::make_unique<VirtualTime>();
        window = std::make_unique<QWidget>();
        window->setWindowFlag(Qt::FramelessWindowHint);
        reports.clear();
    }
    void cleanup() { window.reset(); }

    void reportsItsStageFrameOnce()
    {
        ScreenFrameReader *reader = makeReader(QRect(10, 20, 200, 40));
        QVERIFY(reports.isEmpty()); // not shown yet
        showWindow();
        const QPoint origin = windowOrigin();
        const QRectF expected(origin.x() + 10, 982 - (origin.y() + 20) - 40, 200, 40);
        QCOMPARE(reports, QList<QRectF>{expected});
        QCOMPARE(reader->lastReportedFrame(), std::optional<QRectF>(expected));

        // Laid out again at the same place: nothing new.
        reader->setGeometry(10, 20, 200, 40);
        reader->reportFrameIfNeeded();
        time->runDue();
        QCOMPARE(reports.size(), 1);

        // One point lower in Qt is one point lower on the stage.
        reader->move(10, 21);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.last(), expected.translated(0, -1));
    }

    void windowMovesAreReported()
    {
        makeReader(QRect(10, 20, 200, 40));
        showWindow();
        const QPoint before = windowOrigin();
        window->move(window->pos() + QPoint(30, 0));
        QTRY_VERIFY(windowOrigin() != before);
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.last().x() - reports.first().x(), double(windowOrigin().x() - before.x()));
    }

    void emptyRowNeverReports()
    {
        ScreenFrameReader *reader = makeReader(QRect(10, 20, 200, 0));
        showWindow();
        reader->reportFrameIfNeeded();
        QVERIFY(reports.isEmpty());
        QVERIFY(!reader->stageFrame());
    }

    void newCallbackReceivesTheNextReportOnly()
    {
        ScreenFrameReader *reader = makeReader(QRect(10, 20, 200, 40));
        showWindow();
        QList<QRectF> newReports;
        reader->setOnFrameChange([&](const QRectF &frame) { newReports.append(frame); });
        time->runDue(); // same frame: nothing
        QVERIFY(newReports.isEmpty());
        reader->move(10, 60);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(newReports.size(), 1);
    }

    void deferredReportAfterANewCallback()
    {
        ScreenFrameReader *reader = makeReader(QRect(10, 20, 200, 40));
        showWindow();
        reports.clear();
        // A frame that changed without the reader hearing of it is picked up by the report
        // that follows a new callback, on a later turn.
        reader->setOnFrameChange([this](const QRectF &frame) { reports.append(frame); });
        QVERIFY(reports.isEmpty());
        QVERIFY(time->pendingCount() > 0);
        delete reader; // the pending report must not reach a deleted reader
        time->runDue();
        QVERIFY(reports.isEmpty());
    }
};

QTEST_MAIN(TestScreenFrameReader)
#include "tst_screenframereader.moc"
