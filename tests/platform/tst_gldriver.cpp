/*
 * Tests GlDriver's guess of whether OpenGL will render in hardware or in software. decide is fed
 * an Evidence built by hand, one table row per case, so its rules are checked without a display.
 * current is then checked on the real test display: pin forces a kind, and isTold shows that it
 * was forced.
 */
#include "platform/gldriver.h"

#include <QTest>

using namespace quenmoss;

// Registers the enum with the meta-type system so it can be a QTest data column and be read with
// QFETCH.
Q_DECLARE_METATYPE(quenmoss::GlDriver::Kind)

class TestGlDriver : public QObject {
    Q_OBJECT

private slots:
    // The kind of driver OpenGL would load, told from the environment and the X server's
    // extensions alone.
    void decide_data()
    {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QByteArray>("alwaysSoftware");
        QTest::addColumn<QByteArray>("alwaysIndirect");
        QTest::addColumn<bool>("onX11");
        QTest::addColumn<bool>("dri3");
        QTest::addColumn<bool>("dri2");
        QTest::addColumn<bool>("nvidia");
        QTest::addColumn<GlDriver::Kind>("kind");
        using K = GlDriver::Kind;
        // The rows with no override: on X11, any one of DRI3, DRI2 or the vendor's GLX gives
        // hardware, and none of them gives software. alwaysSoftware set to 1 or Yes forces
        // software, while 0 does not. alwaysIndirect set to true forces software. Off X11 the
        // answer is software.
        QTest::newRow("Xvfb: no direct rendering") << QByteArray() << QByteArray() << QByteArray() << true << false
                                                    << false << false << K::software;
        QTest::newRow("GPU through DRI3") << QByteArray() << QByteArray() << QByteArray() << true << true << false
                                          << false << K::hardware;
        QTest::newRow("GPU through DRI2 only") << QByteArray() << QByteArray() << QByteArray() << true << false << true
                                               << false << K::hardware;
        QTest::newRow("the vendor's own GLX") << QByteArray() << QByteArray() << QByteArray() << true << false
                                              << false << true << K::hardware;
        QTest::newRow("forced software rendering") << QByteArray() << QByteArray("1") << QByteArray() << true << true
                                                   << true << false << K::software;
        QTest::newRow("forced software, spelt yes") << QByteArray() << QByteArray("Yes") << QByteArray() << true
                                                    << true << false << false << K::software;
        QTest::newRow("software rendering switched off") << QByteArray() << QByteArray("0") << QByteArray() << true
                                                         << true << false << false << K::hardware;
        QTest::newRow("indirect rendering") << QByteArray() << QByteArray() << QByteArray("true") << true << true
                                            << false << false << K::software;
        QTest::newRow("not on X11") << QByteArray() << QByteArray() << QByteArray() << false << false << false
                                    << false << K::software;
        // An override wins over what the server offers and ignores surrounding spaces and case, as
        // " Software " shows. An unrecognised value such as "fast" counts as no override.
        QTest::newRow("override: hardware on Xvfb") << QByteArray("hardware") << QByteArray() << QByteArray() << true
                                                    << false << false << false << K::hardware;
        QTest::newRow("override: software on a GPU") << QByteArray(" Software ") << QByteArray() << QByteArray()
                                                     << true << true << true << true << K::software;
        QTest::newRow("unknown override is no override") << QByteArray("fast") << QByteArray() << QByteArray()
                                                         << true << false << false << false << K::software;
    }
    void decide()
    {
        QFETCH(QByteArray, override);
        QFETCH(QByteArray, alwaysSoftware);
        QFETCH(QByteArray, alwaysIndirect);
        QFETCH(bool, onX11);
        QFETCH(bool, dri3);
        QFETCH(bool, dri2);
        QFETCH(bool, nvidia);
        QFETCH(GlDriver::Kind, kind);
        GlDriver::Evidence evidence;
        evidence.overrideValue = override;
        evidence.alwaysSoftware = alwaysSoftware;
        evidence.alwaysIndirect = alwaysIndirect;
        evidence.onX11 = onX11;
        evidence.serverHasDri3 = dri3;
        evidence.serverHasDri2 = dri2;
        evidence.serverHasNvidiaGlx = nvidia;
        QCOMPARE(GlDriver::decide(evidence), kind);
    }

    // The test display is an Xvfb, which offers no direct rendering; a pin overrides what
    // was found, and is told.
    void currentOnTheTestDisplay()
    {
        // Either variable would settle the result on its own, so the expectations below would not
        // hold.
        if (!qEnvironmentVariableIsEmpty("QUENMOSS_GL_DRIVER") || !qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE"))
            QSKIP("the environment decides");
        QCOMPARE(GlDriver::current(), GlDriver::Kind::software);
        QVERIFY(!GlDriver::isTold());
        // A pin overrides detection and isTold reports it; pinning nullopt makes current follow
        // the display again.
        GlDriver::pin(GlDriver::Kind::hardware);
        QCOMPARE(GlDriver::current(), GlDriver::Kind::hardware);
        QVERIFY(GlDriver::isTold());
        GlDriver::pin(std::nullopt);
        QCOMPARE(GlDriver::current(), GlDriver::Kind::software);
    }
};

QTEST_MAIN(TestGlDriver)
#include "tst_gldriver.moc"
