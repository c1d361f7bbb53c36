#include "support/gldriverpin.h"
#include "notch/liquidbitmapview.h"
#include "notch/liquidparameters.h"

#include "base/virtualtime.h"
#include "platform/compositorwatch.h"
#include "support/windowshapeprobe.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>

#include <link.h>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// The libraries of an OpenGL driver: the vendor library, a DRI driver, Mesa's Gallium
// and LLVM. Qt's own link to the GL dispatch libraries loads none of them.
QStringList loadedDriverLibraries()
{
    QStringList names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
            for (const char *part : {"libGLX_mesa", "_dri.so", "libgallium", "libLLVM", "libnvidia"}) {
                if (name.contains(QLatin1String(part)))
                    static_cast<QStringList *>(data)->append(name);
            }
            return 0;
        },
        &names);
    return names;
}

LiquidParameters threeDrops()
{
    NotchLayoutSnapshot layout{Date{1'750'000'000.0}, 190, {}};
    for (int i = 0; i < 3; ++i) {
        const QUuid id = QUuid::fromString(QStringLiteral("7D21C0A4-0000-4000-8000-00000000000%1").arg(i));
        layout.items.push_back(NotchLayoutItem{id, Date{}, 0.2f * float(i), Urgency::high, 40.0 + 50 * i, 40.0 + 50 * i});
    }
    return LiquidParameters::fromLayout(layout, std::nullopt);
}

// The regions the view was asked to repaint.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

} // namespace

// On a software OpenGL driver the liquid is drawn without loading OpenGL at all: a
// process of its own, so that no other test loaded a driver before.
class TestLiquidRendererWithoutGl : public QObject {
    Q_OBJECT

private slots:
    void softwareDriverLiquidLoadsNoGl()
    {
        QVERIFY2(loadedDriverLibraries().isEmpty(), qPrintable(loadedDriverLibraries().join(QLatin1Char(' '))));
        GlDriverPin pin(GlDriver::Kind::software);
        VirtualTime time;
        LiquidBitmapView view(time, time);
        QVERIFY(view.renderer());
        view.resize(190, 57);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.updateParameters(threeDrops());
        QCOMPARE(view.contents().size(), QSize(190, 57) * view.devicePixelRatio());
        QVERIFY(qAlpha(view.contents().pixel(int(40 * view.devicePixelRatio()), 0)) > 200);
        time.advance(1.0);
        view.renderCurrentFrame();
        QVERIFY2(loadedDriverLibraries().isEmpty(), qPrintable(loadedDriverLibraries().join(QLatin1Char(' '))));
    }

    // A frame of the same picture at the same time makes no new contents and repaints
    // nothing. Without a compositor the ripple is held, so neither does one a second later;
    // with one, the ripple moves and that frame repaints.
    void unchangedFramesRepaintNothing()
    {
        GlDriverPin pin(GlDriver::Kind::software);
        VirtualTime time;
        LiquidBitmapView view(time, time);
        view.resize(190, 57);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.updateParameters(threeDrops());
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        view.installEventFilter(&recorder);

        const qint64 first = view.contents().cacheKey();
        view.updateParameters(threeDrops());
        view.renderCurrentFrame();
        QCoreApplication::processEvents();
        QCOMPARE(view.contents().cacheKey(), first);
        QCOMPARE(recorder.paints, 0);

        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager already runs on this display");
        time.advance(1.0);
        view.updateParameters(threeDrops());
        QCoreApplication::processEvents();
        QCOMPARE(view.contents().cacheKey(), first);
        QCOMPARE(recorder.paints, 0);

        if (!testing::CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        testing::CompositingManager compositor;
        QVERIFY(compositor.start());
        QTRY_VERIFY(CompositorWatch::shared().isCompositing());
        recorder.paints = 0;
        recorder.painted = QRegion();
        time.advance(1.0);
        view.updateParameters(threeDrops());
        QVERIFY(view.contents().cacheKey() != first);
        QTRY_VERIFY(recorder.paints > 0);
        QVERIFY(!recorder.painted.isEmpty());
        view.removeEventFilter(&recorder);
    }
};

QTEST_MAIN(TestLiquidRendererWithoutGl)
#include "tst_liquidrendererwithoutgl.moc"
