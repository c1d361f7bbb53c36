/*
 * Checks that under a GUI-less Qt test main each LiquidRenderer factory called here returns null
 * instead of a renderer.
 */
#include "notch/liquidrenderer.h"

#include "base/virtualtime.h"

#include <QTest>

using namespace quenmoss;

// Without a GUI application there is no OpenGL; construction must fail cleanly.
class TestLiquidRendererWithoutGui : public QObject {
    Q_OBJECT

private slots:
    void noRendererWithoutGuiApplication()
    {
        VirtualTime time;
        QVERIFY(LiquidRenderer::create(time) == nullptr);
        QVERIFY(LiquidRenderer::create() == nullptr);
        QVERIFY(LiquidRenderer::createDeferred(time) == nullptr);
        QVERIFY(LiquidRenderer::createInBackground(time) == nullptr);
    }
};

// QTEST_GUILESS_MAIN creates only a QCoreApplication, so no GUI application exists while the
// factories run.
QTEST_GUILESS_MAIN(TestLiquidRendererWithoutGui)
#include "tst_liquidrendererwithoutgui.moc"
