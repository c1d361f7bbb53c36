/*
 * Tests how LiquidParameters::fromLayout turns a notch layout snapshot into droplet parameters,
 * and how LiquidUniforms::pack lays those parameters out as the 256-byte uniform block the shader
 * reads. The helpers build layouts in which item i sits at x = 12 + 19i and has the id idFor(i),
 * so hover ids and positions can be predicted. Each test checks the parameters first, then packs
 * them and reads either the struct fields or the raw bytes at fixed offsets. The expected radii,
 * lengths and offsets are the contract both functions share with the shader.
 */
#include "notch/liquiduniforms.h"

#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace quenmoss;

namespace {

// The last twelve digits are n, zero-padded, so idFor(i) names item i of layoutOf and tests can
// hover by index.
QUuid idFor(int n) { return QUuid::fromString(QStringLiteral("2B7D0E44-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// Items are 19 points apart from x = 12, with idealX equal to resolvedX and deadlines one second
// apart; with the default width 190, item 1 normalises to 31 / 190.
NotchLayoutSnapshot layoutOf(const std::vector<std::pair<float, Urgency>> &drops, double width = 190)
{
    NotchLayoutSnapshot snapshot{Date{1'750'000'000.0}, width, {}};
    for (size_t i = 0; i < drops.size(); ++i) {
        const double x = 12 + 19 * double(i);
        snapshot.items.push_back(NotchLayoutItem{idFor(int(i)), Date{1'750'000'000.0 + double(i)}, drops[i].first,
                                                 drops[i].second, x, x});
    }
    return snapshot;
}

// Every drop gets the same progress and urgency, so only the count varies.
NotchLayoutSnapshot layoutOfCount(int count)
{
    std::vector<std::pair<float, Urgency>> drops(size_t(count), {0.46f, Urgency::medium});
    return layoutOf(drops);
}

// The block as the shader sees it: raw little-endian bytes.
QByteArray bytesOf(const LiquidUniforms &uniforms)
{
    // sizeof includes any padding, so the size checks of 256 also catch an extra or missing field.
    return QByteArray(reinterpret_cast<const char *>(&uniforms), sizeof uniforms);
}

float floatAt(const QByteArray &bytes, int offset)
{
    // Reading through qFromLittleEndian from a char pointer means offsets need no alignment.
    return qFromLittleEndian<float>(bytes.constData() + offset);
}

uint32_t uintAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

} // namespace

class TestLiquidUniforms : public QObject {
    Q_OBJECT

private slots:
    void emptyLayoutDrawsNothing()
    {
        const LiquidParameters parameters = LiquidParameters::fromLayout(layoutOf({}), std::nullopt);
        QCOMPARE(parameters.dropletCount, 0);
        // Even with no drops, the radius keeps the value used for one to three drops.
        QCOMPARE(parameters.radius, 0.065f);
        QCOMPARE(parameters.colorProgress, 0.0f);
        QCOMPARE(parameters.hoveredDroplet, -1);
        QVERIFY(parameters.droplets.empty());
        QCOMPARE(parameters.theme, LiquidTheme::standard());

        // The count sits at offset 12, and everything from 96 on (32 bytes of progress, then eight
        // 16-byte balls) must be zero.
        const QByteArray bytes = bytesOf(LiquidUniforms::pack(parameters, 380, 114, 1.5f));
        QCOMPARE(bytes.size(), 256);
        QCOMPARE(uintAt(bytes, 12), 0u);
        QCOMPARE(bytes.mid(96), QByteArray(160, '\0'));
    }

    // The radius steps down with the count: 1 to 3 drops give 0.065, 4 to 5 give 0.057, and 6 to 8
    // give 0.05.
    void radiusFollowsDropCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("radius");
        QTest::newRow("1") << 1 << 0.065f;
        QTest::newRow("3") << 3 << 0.065f;
        QTest::newRow("4") << 4 << 0.057f;
        QTest::newRow("5") << 5 << 0.057f;
        QTest::newRow("6") << 6 << 0.05f;
        QTest::newRow("8") << 8 << 0.05f;
    }
    void radiusFollowsDropCount()
    {
        QFETCH(int, count);
        QFETCH(float, radius);
        const LiquidParameters parameters = LiquidParameters::fromLayout(layoutOfCount(count), std::nullopt);
        QCOMPARE(parameters.dropletCount, count);
        QCOMPARE(parameters.radius, radius);
        const LiquidUniforms uniforms = LiquidUniforms::pack(parameters, 380, 114, 0);
        for (int i = 0; i < 8; ++i) {
            // Lane 2 of each ball is the radius, and only the first count slots carry it.
            QCOMPARE(uniforms.balls[size_t(i)][2], i < count ? radius : 0.0f);
            // Slots past the drops stay empty: no stray ball or colour for the shader to read.
            if (i >= count) {
                QCOMPARE(uniforms.balls[size_t(i)], (LiquidVector4{0, 0, 0, 0}));
                QCOMPARE(uniforms.progress(i), 0.0f);
            }
        }
    }

    void hoverGrowsOnlyTheHoveredBall_data()
    {
        QTest::addColumn<int>("hovered"); // -1: none given; 99: an id not laid out
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("no hover") << -1 << -1;
        QTest::newRow("id not laid out") << 99 << -1;
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 2 << 2;
    }
    void hoverGrowsOnlyTheHoveredBall()
    {
        QFETCH(int, hovered);
        QFETCH(int, expectedIndex);
        const NotchLayoutSnapshot layout = layoutOf({{0.1f, Urgency::low}, {0.82f, Urgency::medium}, {0.46f, Urgency::high}});
        // Hover index 99 builds an id that no item has, so fromLayout must report -1 and grow
        // nothing.
        const std::optional<QUuid> hoveredID = hovered < 0 ? std::nullopt : std::optional<QUuid>(idFor(hovered));
        const LiquidParameters parameters = LiquidParameters::fromLayout(layout, hoveredID);
        QCOMPARE(parameters.hoveredDroplet, expectedIndex);

        // Packing without hover gives the baseline; hover must scale only lanes 2 and 3 of the
        // hovered ball by 1.25 and leave its position alone.
        const LiquidUniforms plain = LiquidUniforms::pack(LiquidParameters::fromLayout(layout, std::nullopt), 380, 114, 0);
        const LiquidUniforms uniforms = LiquidUniforms::pack(parameters, 380, 114, 0);
        for (size_t i = 0; i < 3; ++i) {
            const float factor = int(i) == expectedIndex ? 1.25f : 1.0f;
            QCOMPARE(uniforms.balls[i][0], plain.balls[i][0]);
            QCOMPARE(uniforms.balls[i][1], plain.balls[i][1]);
            QCOMPARE(uniforms.balls[i][2], plain.balls[i][2] * factor);
            QCOMPARE(uniforms.balls[i][3], plain.balls[i][3] * factor);
        }
    }

    // Every drop hangs from the line 0.15 below the top; its centre lies its half-length lower.
    void urgencySetsLengthAndDepth_data()
    {
        QTest::addColumn<int>("urgency");
        QTest::addColumn<float>("halfLength");
        QTest::newRow("low") << int(Urgency::low) << 0.028f;
        QTest::newRow("medium") << int(Urgency::medium) << 0.0505f;
        QTest::newRow("high") << int(Urgency::high) << 0.07f;
    }
    void urgencySetsLengthAndDepth()
    {
        QFETCH(int, urgency);
        QFETCH(float, halfLength);
        const NotchLayoutSnapshot layout = layoutOf({{0.2f, Urgency(urgency)}});
        for (bool hovered : {false, true}) {
            const LiquidParameters parameters =
                LiquidParameters::fromLayout(layout, hovered ? std::optional<QUuid>(idFor(0)) : std::nullopt);
            QCOMPARE(parameters.droplets.front().halfLength, halfLength);
            const LiquidVector4 ball = LiquidUniforms::pack(parameters, 380, 114, 0).balls[0];
            // The depth uses the unscaled half-length even when hovered: for high urgency, y =
            // 0.15 + 0.07 = 0.22 in both passes.
            QCOMPARE(ball[1], 0.15f + halfLength);
            QCOMPARE(ball[3], halfLength * (hovered ? 1.25f : 1.0f));
            QCOMPARE(ball[2], 0.065f * (hovered ? 1.25f : 1.0f));
        }
    }

    void dropletsCarryPositionAndProgress()
    {
        NotchLayoutSnapshot layout = layoutOf({{0.1f, Urgency::low}, {0.82f, Urgency::high}, {0.46f, Urgency::medium}});
        // Moving item 1 to 95 within a width of 190 gives normalizedX 95 / 190 = 0.5.
        layout.items[1].resolvedX = 95;
        const LiquidParameters parameters = LiquidParameters::fromLayout(layout, std::nullopt);
        QCOMPARE(parameters.colorProgress, 0.82f);
        QCOMPARE(parameters.droplets[1].normalizedX, 0.5f);
        QCOMPARE(parameters.droplets[0].normalizedX, float(12.0 / 190.0));
        QCOMPARE(parameters.droplets[2].id, idFor(2));
        QCOMPARE(parameters.threshold, 1.28f);
        QCOMPARE(parameters.perturbation, 0.01f);
        QCOMPARE(parameters.spacing, 0.13f);
        QCOMPARE(parameters.stretch, 0.0f);
        QCOMPARE(parameters.fallProgress, 0.0f);

        const LiquidUniforms uniforms = LiquidUniforms::pack(parameters, 380, 114, 0);
        QCOMPARE(uniforms.balls[1][0], 0.5f);
        // Progress packs into two vec4s in item order, and lanes past the third drop stay zero.
        QCOMPARE(uniforms.progress0To3, (LiquidVector4{0.1f, 0.82f, 0.46f, 0.0f}));
        QCOMPARE(uniforms.progress4To7, (LiquidVector4{0, 0, 0, 0}));

        // A content width below one point divides by one.
        layout.contentWidth = 0.25;
        layout.items[1].resolvedX = 0.5;
        QCOMPARE(LiquidParameters::fromLayout(layout, std::nullopt).droplets[1].normalizedX, 0.5f);
    }

    void defaultParametersSpreadBallsAroundTheMiddle()
    {
        // A default-constructed value claims three drops but holds no droplet records, so pack has
        // to place the balls itself.
        const LiquidParameters defaults;
        QCOMPARE(defaults.dropletCount, 3);
        QVERIFY(defaults.droplets.empty());
        const LiquidUniforms uniforms = LiquidUniforms::pack(defaults, 100, 30, 0);
        // Balls without records are spread as (i - (n - 1) / 2) * spacing + 0.5: with n = 3 and
        // spacing 0.13, that gives 0.37, 0.5 and 0.63.
        const float xs[] = {0.37f, 0.5f, 0.63f};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(uniforms.balls[i][0], xs[i]);
            QCOMPARE(uniforms.balls[i][1], 0.22f);
            QCOMPARE(uniforms.balls[i][2], 0.085f);
            QCOMPARE(uniforms.balls[i][3], 0.085f);
            QCOMPARE(uniforms.progress(int(i)), 0.25f);
        }
        QCOMPARE(uniforms.balls[3], (LiquidVector4{0, 0, 0, 0}));
    }

    // Offsets read straight from the bytes, as the shader's std140 block expects them.
    void blockBytesAtTheirOffsets()
    {
        // Eight drops fill every slot and select the smallest radius, 0.05; hovering idFor(7)
        // grows the last ball, which also has high urgency.
        LiquidParameters parameters = LiquidParameters::fromLayout(
            layoutOf({{0.02f, Urgency::low}, {0.1f, Urgency::low}, {0.2f, Urgency::low}, {0.32f, Urgency::low},
                      {0.46f, Urgency::low}, {0.62f, Urgency::low}, {0.82f, Urgency::high}, {0.82f, Urgency::high}}),
            idFor(7));
        const QByteArray bytes = bytesOf(LiquidUniforms::pack(parameters, 380, 114, 2.5f));
        QCOMPARE(bytes.size(), 256);
        // The header holds width and height at 0 and 4, the last pack argument at 8, and the count
        // as a uint at 12.
        QCOMPARE(floatAt(bytes, 0), 380.0f);
        QCOMPARE(floatAt(bytes, 4), 114.0f);
        QCOMPARE(floatAt(bytes, 8), 2.5f);
        QCOMPARE(uintAt(bytes, 12), 8u);
        QCOMPARE(floatAt(bytes, 16), 1.28f);
        QCOMPARE(floatAt(bytes, 20), 0.01f);
        QCOMPARE(floatAt(bytes, 24), 0.82f);
        QCOMPARE(uintAt(bytes, 28), 0u);
        QCOMPARE(floatAt(bytes, 32), 0.12f);
        QCOMPARE(floatAt(bytes, 36), 0.12f);
        QCOMPARE(floatAt(bytes, 40), 0.22f);
        QCOMPARE(floatAt(bytes, 44), 0.94f);
        // Each of the three entries at 48, 64 and 80 is a vec3 padded to 16 bytes, and its fourth
        // lane must stay zero.
        const float colours[3][3] = {{0.19f, 0.83f, 0.98f}, {0.02f, 0.19f, 0.62f}, {0.015f, 0.02f, 0.035f}};
        for (int c = 0; c < 3; ++c) {
            for (int lane = 0; lane < 3; ++lane)
                QCOMPARE(floatAt(bytes, 48 + 16 * c + 4 * lane), colours[c][lane]);
            QCOMPARE(uintAt(bytes, 48 + 16 * c + 12), 0u);
        }
        // Progress takes offsets 96 to 124, four bytes per drop.
        const float progress[8] = {0.02f, 0.1f, 0.2f, 0.32f, 0.46f, 0.62f, 0.82f, 0.82f};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(floatAt(bytes, 96 + 4 * i), progress[i]);
        // Ball 7: hovered, high urgency, six or more drops.
        QCOMPARE(floatAt(bytes, 240), float((12.0 + 19 * 7) / 190.0));
        QCOMPARE(floatAt(bytes, 244), 0.22f);
        // Radius 0.05 and half-length 0.07 are both scaled by the hover factor 1.25, while y 0.22
        // = 0.15 + 0.07 uses the unscaled length.
        QCOMPARE(floatAt(bytes, 248), 0.05f * 1.25f);
        QCOMPARE(floatAt(bytes, 252), 0.07f * 1.25f);
        // Ball 0 at 128: low urgency, not hovered.
        QCOMPARE(floatAt(bytes, 128), float(12.0 / 190.0));
        QCOMPARE(floatAt(bytes, 136), 0.05f);
        QCOMPARE(floatAt(bytes, 140), 0.028f);
    }

    // A count beyond the eight slots is passed on as is; only eight balls are filled.
    void countBeyondEightFillsEightSlots()
    {
        LiquidParameters parameters;
        // The count is set past the eight slots without adding droplet records.
        parameters.dropletCount = 11;
        const LiquidUniforms uniforms = LiquidUniforms::pack(parameters, 10, 10, 0);
        QCOMPARE(uniforms.dropletCount, 11u);
        for (size_t i = 0; i < 8; ++i) {
            QCOMPARE(uniforms.balls[i][2], 0.085f);
            QCOMPARE(uniforms.progress(int(i)), 0.25f);
        }
        // Balls without a record spread around the middle of the eight drawn.
        QCOMPARE(uniforms.balls[0][0], (0.0f - 7.0f / 2.0f) * 0.13f + 0.5f);
        // The spread uses the eight drawn balls, not eleven: ball 0 lands at 0.5 - 3.5 * 0.13 =
        // 0.045 and ball 7 at 0.955.
        QCOMPARE(uniforms.balls[7][0], (7.0f - 7.0f / 2.0f) * 0.13f + 0.5f);
    }
};

QTEST_GUILESS_MAIN(TestLiquidUniforms)
#include "tst_liquiduniforms.moc"
