/*
 * Checks the liquid renderer from several sides: OpenGL frames against a reference image computed
 * from the same uniforms, CPU frames against OpenGL, and the CPU's ripple-only redraws against
 * whole redraws. Further tests check the stage renderer that starts on the CPU while OpenGL
 * builds, early and deferred builds, size limits, fixed looks at ball centres and colour stops,
 * byte order, and the uniform block layout the driver reports. One VirtualTime is shared by all
 * renderers made in a test, and advancing it after a renderer is made sets that renderer's ripple
 * time. Broken shader sources must give either no renderer or one that draws nothing.
 */
#include "support/gldriverpin.h"
#include "liquidreference.h"
#include "notch/liquidrenderer.h"
#include "notch/liquidrenderercpu.h"

#include "base/virtualtime.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QTest>

#include <cmath>

using namespace quenmoss;
using namespace quenmoss::testing;

Q_DECLARE_METATYPE(quenmoss::LiquidParameters)

namespace {

// The number fills the last UUID group, zero-padded to 12 decimal digits, so idFor(3) ends in
// 000000000003 and each index gives a distinct, repeatable id.
QUuid idFor(int n) { return QUuid::fromString(QStringLiteral("51A0B1C2-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// One drop for parametersFor: x in points, its progress and its urgency.
struct Drop {
    double x; // points in a content width of 190
    float progress;
    Urgency urgency;
};

// A layout snapshot 190 points wide at a fixed date, with one item per drop whose id comes from
// its index and whose x is used for both position fields. hovered is an index into drops (3 means
// the fourth), and -1 means none is hovered.
LiquidParameters parametersFor(const std::vector<Drop> &drops, int hovered = -1)
{
    NotchLayoutSnapshot layout{Date{1'750'000'000.0}, 190, {}};
    for (size_t i = 0; i < drops.size(); ++i)
        layout.items.push_back(NotchLayoutItem{idFor(int(i)), Date{}, drops[i].progress, drops[i].urgency, drops[i].x,
                                               drops[i].x});
    return LiquidParameters::fromLayout(layout, hovered >= 0 ? std::optional<QUuid>(idFor(hovered)) : std::nullopt);
}

// Largest absolute difference over the four channels. For example, (10, 20, 30, 255) against (11,
// 18, 30, 255) gives 2.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).arg(qAlpha(pixel));
}

// Pixels where the liquid must have a known look: the top edge, each ball's centre, the
// point halfway between neighbouring balls and the far field in the bottom corners.
std::vector<QPoint> samplePixels(const LiquidUniforms &u, int width, int height)
{
    // The five fixed points: left, middle and right of the top row, and both bottom corners.
    std::vector<QPoint> points{{0, 0}, {width / 2, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
    const int count = int(std::min(u.dropletCount, 8u));
    auto toPixel = [&](float x, float y) {
        return QPoint(std::clamp(int(x * float(width)), 0, width - 1), std::clamp(int(y * float(width)), 0, height - 1));
    };
    for (int i = 0; i < count; ++i) {
        const LiquidVector4 &ball = u.balls[size_t(i)];
        points.push_back(toPixel(ball[0], ball[1]));
        if (i + 1 < count) {
            const LiquidVector4 &next = u.balls[size_t(i + 1)];
            points.push_back(toPixel((ball[0] + next[0]) / 2, (ball[1] + next[1]) / 2));
        }
    }
    return points;
}

// Parameter sets, sizes and times that cover the liquid's looks: merged and lone drops,
// every urgency and colour step, a hovered drop, the default balls, odd sizes.
void addFrameRows()
{
    QTest::addColumn<LiquidParameters>("parameters");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("seconds"); // time since the renderer was created

    QTest::newRow("three drops, three urgencies")
        << parametersFor({{40, 0.02f, Urgency::low}, {95, 0.46f, Urgency::medium}, {150, 0.82f, Urgency::high}})
        << 380 << 114 << 0.0;
    QTest::newRow("eight merged drops, one hovered")
        << parametersFor({{12, 0.02f, Urgency::high},
                          {30, 0.1f, Urgency::low},
                          {48, 0.2f, Urgency::medium},
                          {66, 0.32f, Urgency::high},
                          {84, 0.46f, Urgency::low},
                          {102, 0.62f, Urgency::medium},
                          {120, 0.82f, Urgency::high},
                          {138, 0.82f, Urgency::low}},
                         3)
        << 380 << 114 << 7.25;
    QTest::newRow("two touching drops at scale 1")
        << parametersFor({{88, 0.1f, Urgency::high}, {102, 0.82f, Urgency::high}}) << 190 << 57 << 1.0;
    // Default parameters, with no layout behind them.
    QTest::newRow("balls without droplet records") << LiquidParameters() << 200 << 80 << 123.5;
    QTest::newRow("odd size") << parametersFor({{60, 0.62f, Urgency::medium}}) << 97 << 31 << 0.5;
    // A full day of age checks the ripple at a large time value.
    QTest::newRow("asphalt and clear side by side, late")
        << parametersFor({{50, 1.0f, Urgency::high}, {140, 0.0f, Urgency::low}}, 0) << 380 << 114 << 86400.0;
    // No drops at all.
    QTest::newRow("no drops") << parametersFor({}) << 380 << 114 << 3.0;
}

} // namespace

class TestLiquidRenderer : public QObject {
    Q_OBJECT

    VirtualTime time;

    // Aborts the whole run rather than failing one test, since no test here means anything without
    // a 3.3 core renderer.
    std::unique_ptr<LiquidRenderer> makeRenderer()
    {
        auto renderer = LiquidRenderer::create(time);
        if (!renderer)
            qFatal("no OpenGL 3.3 core renderer");
        return renderer;
    }

private slots:
    // Fails at the start if no renderer can be made.
    void initTestCase()
    {
        QVERIFY(makeRenderer());
        keepGlDriversLoaded();
    }

    void framesMatchTheReference_data() { addFrameRows(); }
    // Two stages: the sampled pixels must agree within 1 level, and over the whole frame the worst
    // difference must be at most 2, with at most one pixel in a thousand beyond 1. For 380 x 114 =
    // 43320 pixels, that allows 43.
    void framesMatchTheReference()
    {
        QFETCH(LiquidParameters, parameters);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, seconds);

        auto renderer = makeRenderer();
        renderer->setParameters(parameters);
        time.advance(seconds);
        const std::optional<QImage> frame = renderer->makeImage(width, height);
        QVERIFY(frame);
        QCOMPARE(frame->size(), QSize(width, height));
        QCOMPARE(frame->format(), QImage::Format_ARGB32_Premultiplied);

        const LiquidUniforms uniforms = renderer->makeUniforms(width, height);
        // The renderer was made at the current instant and the clock then moved by exactly
        // seconds, so its uniform time equals that value as a float.
        QCOMPARE(uniforms.time, float(seconds));
        const QImage expected = referenceImage(uniforms, width, height);
        // When the variable names a directory, both images are saved under the row's tag with
        // spaces turned into dashes, for inspection.
        if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR")) {
            const QString stem = qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR") + QLatin1Char('/')
                + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
            frame->save(stem + QStringLiteral("-gl.png"));
            expected.save(stem + QStringLiteral("-reference.png"));
        }

        for (const QPoint &point : samplePixels(uniforms, width, height)) {
            const QRgb gl = frame->pixel(point);
            const QRgb reference = expected.pixel(point);
            QVERIFY2(channelDifference(gl, reference) <= 1,
                     qPrintable(QStringLiteral("at (%1, %2): GL %3, reference %4")
                                    .arg(point.x()).arg(point.y()).arg(describe(gl), describe(reference))));
        }

        int worst = 0;
        int beyondOneLevel = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const int difference = channelDifference(frame->pixel(column, row), expected.pixel(column, row));
                worst = std::max(worst, difference);
                // Counts pixels that differ by more than one level, for the one-in-a-thousand
                // limit checked below.
                beyondOneLevel += difference > 1 ? 1 : 0;
            }
        }
        // Fixed-point blending in the driver may round a rare edge pixel once more.
        QVERIFY2(worst <= 2 && beyondOneLevel * 1000 <= width * height,
                 qPrintable(QStringLiteral("worst %1, %2 pixels beyond one level").arg(worst).arg(beyondOneLevel)));
    }

    // The CPU draws what OpenGL draws, every pixel within one level per channel.
    void cpuFramesMatchOpenGl_data() { addFrameRows(); }
    // The CPU renderer is fed the OpenGL renderer's own uniforms, so both draw from identical
    // inputs and only their arithmetic can differ.
    void cpuFramesMatchOpenGl()
    {
        QFETCH(LiquidParameters, parameters);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, seconds);

        auto renderer = makeRenderer();
        renderer->setParameters(parameters);
        time.advance(seconds);
        const std::optional<QImage> gl = renderer->makeImage(width, height);
        QVERIFY(gl);
        LiquidRendererCpu cpu;
        const std::optional<LiquidRendererCpu::Frame> frame = cpu.render(renderer->makeUniforms(width, height));
        QVERIFY(frame);
        QCOMPARE(frame->image.size(), gl->size());
        QCOMPARE(frame->image.format(), QImage::Format_ARGB32_Premultiplied);
        if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR")) {
            const QString stem = qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR") + QLatin1Char('/')
                + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
            frame->image.save(stem + QStringLiteral("-cpu.png"));
        }
        // Keeps the first pixel with the largest difference, so a failure names where and what
        // both sides drew.
        int worst = 0;
        QPoint where;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const int difference = channelDifference(frame->image.pixel(column, row), gl->pixel(column, row));
                if (difference > worst) {
                    worst = difference;
                    where = QPoint(column, row);
                }
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("at (%1, %2): CPU %3, GL %4")
                                            .arg(where.x()).arg(where.y())
                                            .arg(describe(frame->image.pixel(where)), describe(gl->pixel(where)))));
    }

    // A frame that differs from the previous one only in time redraws the ripple's reach
    // alone, yet comes out as a whole frame at that time would, and says where it changed.
    void rippleFramesRedrawOnlyTheEdge_data()
    {
        QTest::addColumn<LiquidParameters>("parameters");
        QTest::addColumn<double>("step"); // seconds between the frames
        const LiquidParameters three =
            parametersFor({{40, 0.02f, Urgency::low}, {95, 0.46f, Urgency::medium}, {150, 0.82f, Urgency::high}});
        QTest::newRow("one layout tick") << three << 1.0;
        QTest::newRow("a quarter turn of the ripple") << three << 1.1219974;
        QTest::newRow("an hour later") << three << 3600.0;
        QTest::newRow("eight drops, hovered")
            << parametersFor({{12, 0.02f, Urgency::high}, {30, 0.1f, Urgency::low}, {48, 0.2f, Urgency::medium},
                              {66, 0.32f, Urgency::high}, {84, 0.46f, Urgency::low}, {102, 0.62f, Urgency::medium},
                              {120, 0.82f, Urgency::high}, {138, 0.82f, Urgency::low}},
                             5)
            << 1.0;
    }
    // Uniforms packed for 380 x 114 at time 2.0. The first render must be full and report the
    // whole frame as changed. The ripple region it records must be some but not all of the frame.
    void rippleFramesRedrawOnlyTheEdge()
    {
        QFETCH(LiquidParameters, parameters);
        QFETCH(double, step);
        LiquidUniforms uniforms = LiquidUniforms::pack(parameters, 380, 114, 2.0f);
        LiquidRendererCpu cpu;
        const std::optional<LiquidRendererCpu::Frame> first = cpu.render(uniforms);
        QVERIFY(first);
        QVERIFY(cpu.lastFrameWasFull());
        QCOMPARE(first->changed, QRect(0, 0, 380, 114));
        QVERIFY(cpu.ripplePixelCount() > 0);
        QVERIFY(cpu.ripplePixelCount() < size_t(380 * 114));

        // The same time again: nothing changes.
        const std::optional<LiquidRendererCpu::Frame> same = cpu.render(uniforms);
        QVERIFY(same);
        QVERIFY(same->changed.isEmpty());
        QCOMPARE(same->image, first->image);

        // Only time moves, so this render takes the partial path.
        uniforms.time = float(2.0 + step);
        const std::optional<LiquidRendererCpu::Frame> later = cpu.render(uniforms);
        QVERIFY(later);
        QVERIFY(!cpu.lastFrameWasFull());
        // A fresh renderer has no previous frame, so it draws the same time in full, which the
        // partial frame must equal exactly.
        LiquidRendererCpu fresh;
        const std::optional<LiquidRendererCpu::Frame> whole = fresh.render(uniforms);
        QVERIFY(whole);
        QCOMPARE(later->image, whole->image);
        // The frame handed out before is left as it was.
        QCOMPARE(first->image, same->image);
        QVERIFY(later->image != first->image);

        // Starting from a null QRect, each union grows it to the bounding box of every differing
        // pixel, which must equal the reported changed rectangle.
        QRect differing;
        for (int row = 0; row < 114; ++row)
            for (int column = 0; column < 380; ++column)
                if (later->image.pixel(column, row) != first->image.pixel(column, row))
                    differing |= QRect(column, row, 1, 1);
        QCOMPARE(later->changed, differing);
    }

    // With a GPU driver the stage's renderer draws its first frames on the CPU while
    // OpenGL builds on its own thread; once that is ready a new picture comes from OpenGL
    // and a frame that only moves the ripple from the CPU, all within a level of each other.
    void screenRendererDrawsBeforeOpenGlIsReady()
    {
        // Pins the detected driver to hardware for this test, so the stage renderer chooses to try
        // OpenGL.
        GlDriverPin pin(GlDriver::Kind::hardware);
        auto renderer = LiquidRenderer::createForScreen(time);
        QVERIFY(renderer);
        QVERIFY(renderer->triesOpenGl());
        const QRect whole(0, 0, 380, 114);
        renderer->setParameters(parametersFor({{40, 0.02f, Urgency::low}, {150, 0.82f, Urgency::high}}));
        // The third argument is the device pixel ratio, and it comes back on the image.
        const std::optional<LiquidRenderer::Frame> first = renderer->makeFrame(380, 114, 2.0);
        QVERIFY(first);
        QCOMPARE(first->backend, LiquidRenderer::Backend::cpu);
        QVERIFY(!renderer->drawsWithOpenGl());
        QCOMPARE(first->image.devicePixelRatio(), 2.0);
        QCOMPARE(first->changed, whole);

        // Finishes the OpenGL build synchronously instead of waiting for its thread.
        QVERIFY(renderer->buildNow());
        QVERIFY(renderer->drawsWithOpenGl());
        // New parameters make a new picture, which OpenGL now draws in full.
        renderer->setParameters(parametersFor({{40, 0.02f, Urgency::low}, {95, 0.46f, Urgency::medium}}, 1));
        const std::optional<LiquidRenderer::Frame> gl = renderer->makeFrame(380, 114, 2.0);
        QVERIFY(gl);
        QCOMPARE(gl->backend, LiquidRenderer::Backend::openGl);
        QCOMPARE(gl->changed, whole);
        QCOMPARE(gl->image.devicePixelRatio(), 2.0);

        // Ripple-only frames: the first after an OpenGL frame cannot know what changed.
        time.advance(1.0);
        const std::optional<LiquidRenderer::Frame> ripple = renderer->makeFrame(380, 114, 2.0);
        QVERIFY(ripple);
        QCOMPARE(ripple->backend, LiquidRenderer::Backend::cpu);
        QCOMPARE(ripple->changed, whole);
        time.advance(1.0);
        // The second ripple-only frame has a CPU frame before it, so it reports a partial change.
        // It equals a fresh CPU render at ratio 2.0 from the same uniforms.
        const std::optional<LiquidRenderer::Frame> next = renderer->makeFrame(380, 114, 2.0);
        QVERIFY(next);
        QCOMPARE(next->backend, LiquidRenderer::Backend::cpu);
        QVERIFY(!next->changed.isEmpty());
        QVERIFY(next->changed != whole);
        LiquidRendererCpu cpu;
        const std::optional<LiquidRendererCpu::Frame> reference = cpu.render(renderer->makeUniforms(380, 114), 2.0);
        QVERIFY(reference);
        QCOMPARE(next->image, reference->image);
    }

    // The build started with the application is the one the stage's renderer takes over;
    // with a software driver none is started and OpenGL is never tried.
    void earlyBuildIsTakenOverByTheStageRenderer_data()
    {
        QTest::addColumn<bool>("hardware");
        QTest::newRow("hardware driver") << true;
        QTest::newRow("software driver") << false;
    }
    void earlyBuildIsTakenOverByTheStageRenderer()
    {
        QFETCH(bool, hardware);
        GlDriverPin pin(hardware ? GlDriver::Kind::hardware : GlDriver::Kind::software);
        // Only a hardware driver leaves an early build waiting. The stage renderer takes it, so
        // none is left afterwards in either case.
        LiquidRenderer::startEarlyBuild();
        QCOMPARE(LiquidRenderer::hasEarlyBuild(), hardware);
        auto renderer = LiquidRenderer::createForScreen(time);
        QVERIFY(renderer);
        QVERIFY(!LiquidRenderer::hasEarlyBuild());
        QCOMPARE(renderer->triesOpenGl(), hardware);
        // buildNow succeeds exactly when OpenGL is tried, and the first frame then comes from
        // OpenGL.
        QCOMPARE(renderer->buildNow(), hardware);
        renderer->setParameters(parametersFor({{95, 0.2f, Urgency::medium}}));
        const std::optional<LiquidRenderer::Frame> frame = renderer->makeFrame(380, 114);
        QVERIFY(frame);
        QCOMPARE(frame->backend, hardware ? LiquidRenderer::Backend::openGl : LiquidRenderer::Backend::cpu);
    }

    // The stage's renderer refuses the sizes an OpenGL target would refuse, whichever draws.
    void screenFrameSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QSize>("size"); // empty: no frame
        QTest::newRow("380 x 114") << 380.0 << 114.0 << QSize(380, 114);
        QTest::newRow("fractions truncate") << 380.9 << 114.2 << QSize(380, 114);
        QTest::newRow("width below one") << 0.6 << 114.0 << QSize();
        QTest::newRow("negative") << -380.0 << 114.0 << QSize();
        QTest::newRow("not a number") << std::nan("") << 114.0 << QSize();
        QTest::newRow("beyond any target") << 1e12 << 114.0 << QSize();
    }
    // The software pin keeps drawing on the CPU, yet the same sizes are refused as for an OpenGL
    // target.
    void screenFrameSizes()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QSize, size);
        GlDriverPin pin(GlDriver::Kind::software);
        auto renderer = LiquidRenderer::createForScreen(time);
        QVERIFY(renderer);
        renderer->setParameters(parametersFor({{95, 0.2f, Urgency::medium}}));
        const std::optional<LiquidRenderer::Frame> frame = renderer->makeFrame(width, height);
        QCOMPARE(frame.has_value(), !size.isEmpty());
        if (frame)
            QCOMPARE(frame->image.size(), size);
    }

    // The look of a frame, independent of the reference: water along the top edge, covered
    // ball centres, nothing deep down far from the drops.
    void liquidCoversTopEdgeAndBallsOnly()
    {
        auto renderer = makeRenderer();
        renderer->setParameters(parametersFor({{40, 0.02f, Urgency::low}, {150, 0.82f, Urgency::high}}));
        const std::optional<QImage> frame = renderer->makeImage(380, 114);
        QVERIFY(frame);
        // 0.94 x 255 = 239.7, which rounds to 240; the top row may be one level lower.
        const int full = qRound(0.94 * 255);
        for (int column : {0, 100, 190, 379})
            QVERIFY2(qAlpha(frame->pixel(column, 0)) >= full - 1, qPrintable(describe(frame->pixel(column, 0))));
        // Ball centres: 0.15 + half-length below the top, in units of the width.
        QCOMPARE(qAlpha(frame->pixel(qRound(40 * 2.0), int((0.15 + 0.028) * 380))), full);
        QCOMPARE(qAlpha(frame->pixel(qRound(150 * 2.0), int((0.15 + 0.07) * 380))), full);
        // Deeper than 0.24 units and far from both balls.
        QCOMPARE(frame->pixel(190, 113), QRgb(0));
        QCOMPARE(frame->pixel(379, 113), QRgb(0));
    }

    // Progress 0, 0.7 and 1 at a ball's centre give the three colour stops; just below 0.7
    // the first branch of the ramp already meets deep blue.
    void colourStops_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::newRow("clear blue") << 0.0f << 0.19 << 0.83 << 0.98;
        QTest::newRow("deep blue") << 0.7f << 0.02 << 0.19 << 0.62;
        QTest::newRow("just below deep blue") << 0.6999f << 0.02 << 0.19 << 0.62;
        QTest::newRow("asphalt") << 1.0f << 0.015 << 0.02 << 0.035;
        QTest::newRow("beyond 1 clamps to asphalt") << 1.5f << 0.015 << 0.02 << 0.035;
    }
    // The expected pixel is premultiplied by alpha 0.94. For clear blue: red 0.19 x 0.94 x 255 =
    // 45.5, which rounds to 46; green 199; blue 235; alpha 240.
    void colourStops()
    {
        QFETCH(float, progress);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        auto renderer = makeRenderer();
        LiquidParameters parameters = parametersFor({{95, progress, Urgency::high}});
        renderer->setParameters(parameters);
        const std::optional<QImage> frame = renderer->makeImage(380, 114);
        QVERIFY(frame);
        // Centre at depth 0.22 units: below the highlight, so the colour is the ramp's alone.
        const QRgb pixel = frame->pixel(190, int(0.22 * 380));
        const double alpha = 0.94;
        const QRgb expected = qRgba(qRound(red * alpha * 255), qRound(green * alpha * 255),
                                    qRound(blue * alpha * 255), qRound(alpha * 255));
        QVERIFY2(channelDifference(pixel, expected) <= 1,
                 qPrintable(describe(pixel) + QStringLiteral(" expected ") + describe(expected)));
    }

    void noDropsGiveATransparentFrame()
    {
        auto renderer = makeRenderer();
        renderer->setParameters(parametersFor({}));
        const std::optional<QImage> frame = renderer->makeImage(380, 114);
        QVERIFY(frame);
        // The whole buffer must be zero bytes. Its length, 380 x 114 x 4 = 173280, matches only
        // because rows carry no padding.
        const QByteArray bytes(reinterpret_cast<const char *>(frame->constBits()), int(frame->sizeInBytes()));
        QCOMPARE(bytes, QByteArray(380 * 114 * 4, '\0'));
    }

    void frameSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QSize>("size"); // empty: no frame
        QTest::newRow("380 x 114") << 380.0 << 114.0 << QSize(380, 114);
        QTest::newRow("fractions truncate") << 380.9 << 114.2 << QSize(380, 114);
        QTest::newRow("one pixel") << 1.0 << 1.0 << QSize(1, 1);
        QTest::newRow("width below one") << 0.6 << 114.0 << QSize();
        QTest::newRow("height below one") << 380.0 << 0.6 << QSize();
        QTest::newRow("zero") << 0.0 << 0.0 << QSize();
        QTest::newRow("negative") << -380.0 << 114.0 << QSize();
        QTest::newRow("not a number") << std::nan("") << 114.0 << QSize();
        QTest::newRow("beyond any texture") << 1e12 << 114.0 << QSize();
    }
    void frameSizes()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QSize, size);
        auto renderer = makeRenderer();
        renderer->setParameters(parametersFor({{95, 0.2f, Urgency::medium}}));
        const std::optional<QImage> frame = renderer->makeImage(width, height);
        if (size.isEmpty()) {
            QVERIFY(!frame);
            return;
        }
        QVERIFY(frame);
        QCOMPARE(frame->size(), size);
        // Rows are exactly 4 bytes per pixel, with no padding at the ends.
        QCOMPARE(frame->bytesPerLine(), qsizetype(4 * size.width()));
        QCOMPARE(frame->format(), QImage::Format_ARGB32_Premultiplied);
    }

    // B, G, R, A in memory, as the image format promises.
    void bytesAreBlueGreenRedAlpha()
    {
        auto renderer = makeRenderer();
        renderer->setParameters(parametersFor({{95, 0.0f, Urgency::high}}));
        const std::optional<QImage> frame = renderer->makeImage(380, 114);
        QVERIFY(frame);
        // The ball's centre pixel, 4 bytes per pixel into row 83. In memory its bytes run blue,
        // green, red, alpha.
        const uchar *pixel = frame->constScanLine(int(0.22 * 380)) + 4 * 190;
        QCOMPARE(int(pixel[3]), qRound(0.94 * 255));
        QVERIFY(pixel[0] > pixel[1] && pixel[1] > pixel[2]); // clear blue: blue > green > red
        // The red byte must be within 1 of 0.19 x 0.94 x 255 = 45.5.
        QVERIFY(std::abs(int(pixel[2]) - 0.19 * 0.94 * 255) <= 1.0);
    }

    // The ripple runs on each renderer's own time base.
    void rippleFollowsTheRendererAge()
    {
        // The older renderer is made at age 0 and the younger 0.7 s later. After 2 s more, their
        // times are 2.7 and 2.0.
        auto older = makeRenderer();
        time.advance(0.7);
        auto younger = makeRenderer();
        time.advance(2.0);
        QCOMPARE(older->makeUniforms(10, 10).time, 2.7f);
        QCOMPARE(younger->makeUniforms(10, 10).time, 2.0f);

        const LiquidParameters parameters = parametersFor({{60, 0.3f, Urgency::high}, {130, 0.3f, Urgency::low}});
        older->setParameters(parameters);
        younger->setParameters(parameters);
        const std::optional<QImage> a = older->makeImage(380, 114);
        const std::optional<QImage> b = younger->makeImage(380, 114);
        QVERIFY(a && b);
        QVERIFY(*a != *b);
        // The clock has not moved, so drawing again repeats the older renderer's image exactly.
        const std::optional<QImage> again = older->makeImage(380, 114);
        QVERIFY(again && *again == *a);
    }

    // The driver's own layout of the shader's block, member by member, against the offsets
    // the program writes; a size check alone misses members that trade places.
    void shaderBlockMembersSitAtTheStructOffsets_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("arrayStride"); // 0 for a single value
        // Offsets in bytes. Each colour starts on a 16-byte boundary, and balls starts at 128 with
        // a 16-byte stride; with the 8 entries of balls[8], it ends at byte 256.
        const std::pair<const char *, int> members[] = {
            {"resolution", 0},    {"time", 8},          {"dropletCount", 12}, {"threshold", 16},
            {"perturbation", 20}, {"colorProgress", 24}, {"padding", 28},      {"surfaceY", 32},
            {"surfaceDepth", 36}, {"dropletY", 40},     {"opacity", 44},      {"clearBlue", 48},
            {"deepBlue", 64},     {"asphalt", 80},      {"progress0To3", 96}, {"progress4To7", 112},
        };
        for (const auto &[name, offset] : members)
            QTest::newRow(name) << QByteArray(name) << offset << 0;
        QTest::newRow("balls") << QByteArray("balls[0]") << 128 << 16;
    }
    void shaderBlockMembersSitAtTheStructOffsets()
    {
        QFETCH(QByteArray, member);
        QFETCH(int, offset);
        QFETCH(int, arrayStride);

        // A separate 3.3 core context and offscreen surface, so the query needs no renderer.
        QOpenGLContext context;
        context.setFormat([] {
            QSurfaceFormat format;
            format.setVersion(3, 3);
            format.setProfile(QSurfaceFormat::CoreProfile);
            return format;
        }());
        QVERIFY(context.create());
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        QVERIFY(context.makeCurrent(&surface));

        {
            QOpenGLShaderProgram program;
            const LiquidShaderSource &source = LiquidShaderSource::standard();
            QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Vertex, source.vertex));
            QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Fragment, source.fragment));
            QVERIFY(program.link());

            QOpenGLExtraFunctions *gl = context.extraFunctions();
            // Block members are looked up by the block-qualified name. An unknown name leaves
            // GL_INVALID_INDEX, and the failure message names it.
            const QByteArray name = "LiquidUniforms." + member;
            const char *names[] = {name.constData()};
            GLuint index = GL_INVALID_INDEX;
            gl->glGetUniformIndices(program.programId(), 1, names, &index);
            QVERIFY2(index != GL_INVALID_INDEX, name.constData());
            GLint driverOffset = -1;
            GLint driverStride = -1;
            gl->glGetActiveUniformsiv(program.programId(), 1, &index, GL_UNIFORM_OFFSET, &driverOffset);
            // For a member that is not an array, the driver reports stride 0, which matches the
            // rows' 0.
            gl->glGetActiveUniformsiv(program.programId(), 1, &index, GL_UNIFORM_ARRAY_STRIDE, &driverStride);
            QCOMPARE(driverOffset, offset);
            QCOMPARE(driverStride, arrayStride);
        }
        context.doneCurrent();
    }

    // A renderer built late draws what one built at once draws, on the same time base,
    // whether it was prepared first or builds on its first frame.
    void deferredBuildDrawsTheSameFrames_data()
    {
        QTest::addColumn<bool>("onThread");
        QTest::addColumn<bool>("prepareFirst");
        QTest::addColumn<double>("prepareWidth");
        QTest::newRow("built by the first frame") << false << false << 0.0;
        QTest::newRow("prepared at the frame size") << false << true << 380.0;
        QTest::newRow("prepared at another size") << false << true << 97.0;
        QTest::newRow("built on its own thread") << true << false << 0.0;
    }
    void deferredBuildDrawsTheSameFrames()
    {
        QFETCH(bool, onThread);
        QFETCH(bool, prepareFirst);
        QFETCH(double, prepareWidth);
        auto eager = makeRenderer();
        // Both renderers are made at the same instant on the shared clock, so their time bases
        // agree.
        auto deferred = onThread ? LiquidRenderer::createInBackground(time) : LiquidRenderer::createDeferred(time);
        QVERIFY(deferred);
        // One made on a thread comes with its first frame already drawn there.
        QCOMPARE(deferred->isPrepared(), onThread);
        time.advance(1.5);
        if (prepareFirst) {
            // Preparing at 97 pixels wide must still leave later 380-wide frames identical to the
            // eager renderer's.
            QVERIFY(deferred->prepare(prepareWidth, 114));
            QVERIFY(deferred->isPrepared());
        }
        const LiquidParameters parameters = parametersFor({{40, 0.02f, Urgency::low}, {150, 0.82f, Urgency::high}});
        eager->setParameters(parameters);
        deferred->setParameters(parameters);
        QCOMPARE(deferred->makeUniforms(380, 114).time, eager->makeUniforms(380, 114).time);
        const std::optional<QImage> expected = eager->makeImage(380, 114);
        const std::optional<QImage> frame = deferred->makeImage(380, 114);
        QVERIFY(expected && frame);
        QCOMPARE(*frame, *expected);
        // Still the same a frame later, on the main thread's context.
        time.advance(0.25);
        const std::optional<QImage> later = deferred->makeImage(380, 114);
        const std::optional<QImage> expectedLater = eager->makeImage(380, 114);
        QVERIFY(later && expectedLater);
        QCOMPARE(*later, *expectedLater);
    }

    // Going away while its thread still builds waits for it instead of pulling the
    // context from under it.
    void rendererBuiltOnAThreadCanGoAtOnce()
    {
        // Each renderer goes out of scope right after it is made, while its thread may still be
        // building.
        for (int i = 0; i < 3; ++i) {
            auto renderer = LiquidRenderer::createInBackground(time);
            QVERIFY(renderer);
        }
        auto last = LiquidRenderer::createInBackground(time);
        last->setParameters(parametersFor({{95, 0.2f, Urgency::medium}}));
        QVERIFY(last->makeImage(190, 57));
    }

    // A program that does not build shows up only when the deferred renderer builds: then
    // it draws nothing, every time, as a renderer that never existed.
    void deferredBrokenProgramDrawsNothing_data()
    {
        QTest::addColumn<bool>("onThread");
        QTest::newRow("built on the main thread") << false;
        QTest::newRow("built on its own thread") << true;
    }
    void deferredBrokenProgramDrawsNothing()
    {
        QFETCH(bool, onThread);
        // The fragment source has a valid version line, but its body does not compile.
        const LiquidShaderSource broken{LiquidShaderSource::standard().vertex, QByteArray("#version 330 core\nnot glsl")};
        auto renderer = onThread ? LiquidRenderer::createInBackground(time, broken)
                                 : LiquidRenderer::createDeferred(time, broken);
        QVERIFY(renderer);
        renderer->setParameters(parametersFor({{95, 0.2f, Urgency::medium}}));
        // The build fails, and prepare fails too, yet the renderer counts as prepared: the attempt
        // is settled. Every later frame is nullopt.
        QVERIFY(!renderer->buildNow());
        QVERIFY(!renderer->prepare(380, 114));
        QVERIFY(renderer->isPrepared());
        QVERIFY(!renderer->makeImage(380, 114));
        QVERIFY(!renderer->makeImage(380, 114));
    }

    void brokenProgramGivesNoRenderer_data()
    {
        QTest::addColumn<QByteArray>("vertex");
        QTest::addColumn<QByteArray>("fragment");
        const LiquidShaderSource &standard = LiquidShaderSource::standard();
        QByteArray shortBlock = standard.fragment;
        // Shrinks balls to 4 entries, so the block no longer matches the struct.
        shortBlock.replace("vec4 balls[8];", "vec4 balls[4];");
        QByteArray renamedBlock = standard.fragment;
        // A block under another name cannot be found by its expected name.
        renamedBlock.replace("uniform LiquidUniforms", "uniform OtherUniforms");
        QTest::newRow("vertex does not compile") << QByteArray("#version 330 core\nvoid main( {") << standard.fragment;
        QTest::newRow("fragment does not compile") << standard.vertex << QByteArray("#version 330 core\nnot glsl");
        QTest::newRow("block smaller than the struct") << standard.vertex << shortBlock;
        QTest::newRow("block under another name") << standard.vertex << renamedBlock;
    }
    void brokenProgramGivesNoRenderer()
    {
        QFETCH(QByteArray, vertex);
        QFETCH(QByteArray, fragment);
        QVERIFY(LiquidRenderer::create(time, LiquidShaderSource{vertex, fragment}) == nullptr);
        // The standard source still gives a renderer, so the failure above comes from the altered
        // source alone.
        QVERIFY(LiquidRenderer::create(time) != nullptr);
    }
};

QTEST_MAIN(TestLiquidRenderer)
#include "tst_liquidrenderer.moc"
