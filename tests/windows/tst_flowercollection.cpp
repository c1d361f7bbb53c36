/*
 * Tests for the flower collection window: the progress line and cards of FlowerCollectionView,
 * FlowerCollectionModel fed by a backend, rarity titles and colours, the petals FlowerGlyph draws,
 * and the column arithmetic of AdaptiveGridLayout. Most tests build GardenSnapshot values by hand
 * with flower() and withFlowers(), or pass them through FakeGardenBackend. One test goes through a
 * real AppEnvironment whose GardenStore is written to disk first. The layout and look tests show
 * the view on screen, and the last test saves screenshots as PNG files in the working directory.
 */
#include "app/appenvironmentharness.h"
#include "garden/gardenstore.h"
#include "windows/adaptivegridlayout.h"
#include "windows/flowercollectionbackend.h"
#include "windows/flowercollectioncard.h"
#include "windows/flowercollectionmodel.h"
#include "windows/flowercollectionstyle.h"
#include "windows/flowercollectionview.h"
#include "windows/flowerglyph.h"
#include "windows/textstyle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace quenmoss;

Q_DECLARE_METATYPE(quenmoss::GardenSnapshot)
Q_DECLARE_METATYPE(quenmoss::FlowerRendererKind)
Q_DECLARE_METATYPE(quenmoss::FlowerRarity)

namespace {

// Gives the model whatever garden a test assigns; after changing it, the test must emit
// gardenSnapshotChanged itself for the model to notice.
class FakeGardenBackend : public FlowerCollectionBackend {
public:
    GardenSnapshot garden = GardenSnapshot::empty();
    const GardenSnapshot &gardenSnapshot() const override { return garden; }
};

// Shared by every test in the process, so each specimen ever made gets a distinct id.
int nextID = 1;

FlowerSpecimen flower(const char *species, double seconds)
{
    const int n = nextID++;
    FlowerSpecimen specimen;
    // n is zero-padded to twelve decimal digits in the last group, so n = 7 ends the id in
    // 000000000007.
    specimen.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    specimen.speciesID = species;
    specimen.obtainedAt = Date{seconds};
    return specimen;
}

GardenSnapshot withFlowers(std::vector<FlowerSpecimen> flowers)
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    snapshot.flowers = std::move(flowers);
    return snapshot;
}

// 2026-03-05 and 2026-07-20 at noon UTC: the same day in every time zone within ±11 h.
constexpr double march5 = 1772712000;
constexpr double july20 = 1784548800;

GardenSnapshot severalSpecies()
{
    // Ten flowers of eight ids: daisy three times with its earliest date listed second, six other
    // catalogue species once each, and one id outside the catalogue. The tests expect 8 species
    // and 10 flowers in the progress text, but only seven discovered cards.
    return withFlowers({flower("daisy", july20), flower("daisy", march5), flower("daisy", july20 + 60),
                        flower("lavender", july20), flower("iris", march5), flower("marigold", july20),
                        flower("five_petal", march5), flower("crystal_rose", july20),
                        flower("starlight_epiphyllum", july20), flower("no_such_flower", march5)});
}

FlowerCollectionCard *cardOf(const FlowerCollectionView &view, const char *species)
{
    // Returns nullptr when no card has the id; the tests dereference the result directly, so they
    // only ask for catalogue species.
    for (FlowerCollectionCard *card : view.cards()) {
        if (card->definition().id == FlowerSpeciesID(species))
            return card;
    }
    return nullptr;
}

QString localDay(double seconds)
{
    // Formats the day in the default locale's short form and in the machine's local time zone,
    // which is the text the card is expected to show.
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(qint64(seconds)).date(), QLocale::ShortFormat);
}

// Fully transparent black also counts as grey, so the undiscovered-glyph check needs its separate
// test for visible ink.
bool isGrey(QRgb pixel) { return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel); }

QString pngPath(const char *name)
{
    // Screenshots are written to the current working directory of the test run.
    return QDir::current().filePath(QString::fromLatin1(name));
}

} // namespace

class TestFlowerCollection : public QObject {
    Q_OBJECT
private slots:
    void progressCountsSpeciesAndFlowers_data()
    {
        QTest::addColumn<GardenSnapshot>("snapshot");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << GardenSnapshot::empty() << "已发现 0 / 16 种 · 共 0 朵";
        QTest::newRow("three of one, one of another")
            << withFlowers({flower("daisy", 1), flower("daisy", 2), flower("iris", 3), flower("daisy", 4)})
            << "已发现 2 / 16 种 · 共 4 朵";
        // An id outside the catalogue still counts as a discovered species, so the first number
        // can exceed the catalogue size, as the last row's 17 / 16 shows.
        QTest::newRow("unknown species counts in both numbers")
            << withFlowers({flower("no_such_flower", 1), flower("daisy", 2)}) << "已发现 2 / 16 种 · 共 2 朵";
        std::vector<FlowerSpecimen> everySpecies;
        // One flower per catalogue species plus one stranger gives 17 species and 17 flowers.
        for (const auto &definition : FlowerSpeciesDefinition::catalog())
            everySpecies.push_back(flower(definition.id.rawValue.c_str(), 5));
        everySpecies.push_back(flower("no_such_flower", 6));
        QTest::newRow("all sixteen and a stranger") << withFlowers(everySpecies) << "已发现 17 / 16 种 · 共 17 朵";
    }

    void progressCountsSpeciesAndFlowers()
    {
        QFETCH(GardenSnapshot, snapshot);
        QFETCH(QString, text);
        FlowerCollectionView view;
        view.setSnapshot(snapshot);
        auto *progress = view.findChild<QLabel *>("collection.progress");
        QVERIFY(progress);
        QCOMPARE(progress->text(), text);
        // The label's accessible name is expected to match its visible text.
        QCOMPARE(progress->accessibleName(), text);
        QCOMPARE(view.findChild<QLabel *>("collection.title")->text(), QString("百花图鉴"));
    }

    void cardsFollowTheSnapshot()
    {
        FlowerCollectionView view;
        // Before any snapshot is set, the view holds one card per catalogue entry, in catalogue
        // order.
        QCOMPARE(view.cards().size(), size_t(16));
        for (size_t i = 0; i < view.cards().size(); ++i)
            QCOMPARE(view.cards()[i]->definition(), FlowerSpeciesDefinition::catalog()[i]);

        view.setSnapshot(severalSpecies());
        FlowerCollectionCard *daisy = cardOf(view, "daisy");
        QVERIFY(daisy->isDiscovered());
        QCOMPARE(daisy->nameText(), QString("小雏菊"));
        QCOMPARE(daisy->detailText(), QString("已收集 3 朵"));
        // The earliest obtainedAt wins, even though the first daisy in the list is from july20.
        QCOMPARE(daisy->firstObtainedText(), localDay(march5));
        QCOMPARE(daisy->accessibleName(), QString("小雏菊，普通，已收集 3 朵"));
        QCOMPARE(cardOf(view, "lavender")->accessibleName(), QString("薰衣草，稀有，已收集 1 朵"));
        QCOMPARE(cardOf(view, "lavender")->firstObtainedText(), localDay(july20));

        // Undiscovered cards hide the species name but keep the rarity in the accessible name.
        FlowerCollectionCard *bellflower = cardOf(view, "bellflower");
        QVERIFY(!bellflower->isDiscovered());
        QCOMPARE(bellflower->nameText(), QString("尚未发现"));
        QCOMPARE(bellflower->detailText(), QString("完成任务时有机会开出"));
        QCOMPARE(bellflower->firstObtainedText(), QString());
        QCOMPARE(bellflower->accessibleName(), QString("未发现花种，普通"));

        // Seven species of the catalogue found; the eighth id is unknown and has no card.
        int found = 0;
        for (FlowerCollectionCard *card : view.cards())
            found += card->isDiscovered() ? 1 : 0;
        QCOMPARE(found, 7);

        // Clearing all data publishes the empty garden: every card goes back.
        view.setSnapshot(GardenSnapshot::empty());
        for (FlowerCollectionCard *card : view.cards()) {
            QVERIFY(!card->isDiscovered());
            QCOMPARE(card->nameText(), QString("尚未发现"));
        }
    }

    // The model follows the published garden without any widget.
    void modelFollowsThePublishedGarden()
    {
        FakeGardenBackend backend;
        backend.garden = severalSpecies();
        FlowerCollectionModel model(backend);
        // The model counts the unknown id as a species, giving 8 here, while the view shows only
        // seven discovered cards.
        QCOMPARE(model.progressText(), QString("已发现 8 / 16 种 · 共 10 朵"));
        QVERIFY(model.discovery("daisy"));
        QCOMPARE(model.discovery("daisy")->count, 3);
        QCOMPARE(model.discovery("daisy")->firstObtainedAt, Date{march5});
        QVERIFY(!model.discovery("bellflower"));

        QSignalSpy changed(&model, &FlowerCollectionModel::snapshotChanged);
        backend.garden = GardenSnapshot::empty();
        // The model re-reads the backend on this signal and emits snapshotChanged exactly once.
        emit backend.gardenSnapshotChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.progressText(), QString("已发现 0 / 16 种 · 共 0 朵"));
        QVERIFY(!model.discovery("daisy"));
    }

    // A window left open follows the published garden: clearing all data empties it.
    void followsThePublishedGarden()
    {
        testing::EnvironmentHarness harness;
        QVERIFY(QDir().mkpath(harness.dataFolder()));
        {
            // The store lives in its own scope, so the garden is saved and the store destroyed
            // before the environment opens the same folder.
            GardenStore store(harness.dataFolder());
            QVERIFY(!testing::awaitError(store.load()));
            GardenState garden = GardenState::empty(Date{march5});
            garden.flowers = severalSpecies().flowers;
            QVERIFY(!testing::awaitError(store.save(std::move(garden))));
        }
        AppEnvironment &environment = harness.make();
        FlowerCollectionView view(environment);
        // Before start() the view shows an empty garden; the saved flowers appear only once
        // start() has loaded them.
        QCOMPARE(view.findChild<QLabel *>("collection.progress")->text(), QString("已发现 0 / 16 种 · 共 0 朵"));
        testing::await(environment.start());
        QCOMPARE(view.findChild<QLabel *>("collection.progress")->text(), QString("已发现 8 / 16 种 · 共 10 朵"));
        QVERIFY(cardOf(view, "daisy")->isDiscovered());

        // clearAllData publishes an empty garden, and the open view picks it up with no further
        // call.
        testing::await(environment.commands().clearAllData());
        QCOMPARE(view.findChild<QLabel *>("collection.progress")->text(), QString("已发现 0 / 16 种 · 共 0 朵"));
        QVERIFY(!cardOf(view, "daisy")->isDiscovered());
    }

    void petalsPerRendererKind_data()
    {
        QTest::addColumn<FlowerRendererKind>("kind");
        QTest::addColumn<int>("petals");
        // The values are matched by position with allFlowerRendererKinds, so the two lists must
        // keep the same order and length. Each row is named by the kind's raw value.
        const int expected[] = {6, 6, 8, 8, 9, 6, 9, 6, 12};
        for (size_t i = 0; i < allFlowerRendererKinds.size(); ++i)
            QTest::newRow(std::string(rawValue(allFlowerRendererKinds[i])).c_str())
                << allFlowerRendererKinds[i] << expected[i];
    }

    void petalsPerRendererKind()
    {
        QFETCH(FlowerRendererKind, kind);
        QFETCH(int, petals);
        QCOMPARE(flowerGlyphPetalCount(kind), petals);
    }

    void rarityTitlesAndColours_data()
    {
        QTest::addColumn<FlowerRarity>("rarity");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("colour");
        const QPalette palette = QApplication::palette();
        // Common takes its colour from the palette's secondary text style; the other rarities use
        // fixed RGB colours.
        QTest::newRow("common") << FlowerRarity::common << "普通" << TextStyle::secondary(palette);
        QTest::newRow("uncommon") << FlowerRarity::uncommon << "精良" << QColor(52, 199, 89);
        QTest::newRow("rare") << FlowerRarity::rare << "稀有" << QColor(10, 132, 255);
        QTest::newRow("epic") << FlowerRarity::epic << "史诗" << QColor(175, 82, 222);
        QTest::newRow("mythic") << FlowerRarity::mythic << "神话" << QColor(255, 149, 0);
    }

    void rarityTitlesAndColours()
    {
        QFETCH(FlowerRarity, rarity);
        QFETCH(QString, title);
        QFETCH(QColor, colour);
        QCOMPARE(flowerRarityTitle(rarity), title);
        QCOMPARE(flowerRarityColor(rarity, QApplication::palette()), colour);
    }

    // Petal 0 points straight up and the ring turns clockwise: with six petals the
    // 60-degree direction holds a petal and the 30-degree one a gap. Undiscovered
    // glyphs are grey all over.
    void glyphDrawsPetalsOrAGreyQuestionMark()
    {
        const auto *daisyRow = FlowerSpeciesDefinition::definition("five_petal");
        QVERIFY(daisyRow && daisyRow->renderer == FlowerRendererKind::radial);
        const QPalette palette = QApplication::palette();
        // The test treats the render as 54 pixels across, with its centre at (27, 27).
        const QImage found = FlowerGlyph(*daisyRow, true, nullptr).render(54, 1, palette);
        // Turns an angle, measured clockwise from straight up, and a radius into a pixel. For
        // example, at(60, 18) reads x = 27 + 18·sin 60° ≈ 42 and y = 27 − 18·cos 60° = 18.
        auto at = [&](double degrees, double radius) {
            const double radians = degrees * M_PI / 180;
            return found.pixel(int(27 + radius * std::sin(radians)), int(27 - radius * std::cos(radians)));
        };
        const QColor primary = flowerColor(daisyRow->palette.primary);
        // A pixel counts as petal when each of its channels is within 40 of the species' primary
        // colour.
        auto isPetal = [&](QRgb pixel) {
            return std::abs(qRed(pixel) - primary.red()) < 40 && std::abs(qGreen(pixel) - primary.green()) < 40
                   && std::abs(qBlue(pixel) - primary.blue()) < 40;
        };
        QVERIFY(isPetal(at(0, 18)));
        QVERIFY(isPetal(at(60, 18)));
        QVERIFY(isPetal(at(300, 18)));
        // Radius 22 at 30 degrees lies between the petals at 0 and 60 degrees.
        QVERIFY(!isPetal(at(30, 22)));
        const QColor centre = flowerColor(daisyRow->palette.center);
        // At three pixels below the centre, only the red channel is compared with the centre
        // colour.
        QVERIFY(std::abs(qRed(found.pixel(27, 30)) - centre.red()) < 40);

        const QImage hidden = FlowerGlyph(*daisyRow, false, nullptr).render(54, 1, palette);
        bool sawInk = false;
        for (int y = 0; y < hidden.height(); ++y) {
            for (int x = 0; x < hidden.width(); ++x) {
                // Every pixel of the hidden glyph, transparent ones included, must have equal
                // channels, and at least one pixel must have some alpha.
                QVERIFY2(isGrey(hidden.pixel(x, y)), qPrintable(QStringLiteral("colour at %1,%2").arg(x).arg(y)));
                sawInk = sawInk || qAlpha(hidden.pixel(x, y)) > 0;
            }
        }
        QVERIFY(sawInk);
    }

    void gridReflowsWithTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("columnWidth");
        // The rows agree with columns = (width + 14) / (150 + 14), at least one, and column width
        // = (width − 14·(columns − 1)) / columns, capped at 190. For example, 696 gives 4 columns
        // of 654 / 4 = 163, and 620 gives 3 columns whose 197 is capped to 190.
        QTest::newRow("narrower than one column") << 120 << 1 << 120;
        QTest::newRow("one column, capped") << 313 << 1 << 190;
        QTest::newRow("two columns just fit") << 314 << 2 << 150;
        QTest::newRow("four columns") << 696 << 4 << 163;
        QTest::newRow("three columns") << 586 << 3 << 186;
        QTest::newRow("wide, capped") << 1200 << 7 << 159;
        QTest::newRow("three columns, capped") << 620 << 3 << 190;
    }

    void gridReflowsWithTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, columnWidth);
        // The arguments are 150 and 190 as the column width bounds and 14 as the gap, as the rows'
        // numbers show.
        AdaptiveGridLayout layout(150, 190, 14);
        QCOMPARE(layout.columnsFor(width), columns);
        QCOMPARE(layout.columnWidthFor(width), columnWidth);
    }

    void cardsSitInRowsFromTheLeadingEdge()
    {
        FlowerCollectionView view;
        view.resize(760, 650);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto &cards = view.cards();
        const int y0 = cards[0]->y();
        int perRow = 0;
        // perRow counts the cards that share the first card's top edge.
        while (perRow < int(cards.size()) && cards[size_t(perRow)]->y() == y0)
            ++perRow;
        QVERIFY(perRow >= 3);
        for (size_t i = 0; i < cards.size(); ++i) {
            QVERIFY(cards[i]->width() >= 150 && cards[i]->width() <= 190);
            QVERIFY(cards[i]->height() >= 146);
            // Each card lines up with the card in its column on the first row, and neighbours sit
            // 14 pixels apart. geometry().right() is the last pixel inside the card, hence the
            // extra 1.
            QCOMPARE(cards[i]->x(), cards[i % size_t(perRow)]->x());
            if (i % size_t(perRow) > 0)
                QCOMPARE(cards[i]->x() - cards[i - 1]->geometry().right() - 1, 14);
        }
        // The vertical gap between the first two rows is 14 as well, which needs at least perRow +
        // 1 cards.
        QCOMPARE(cards[size_t(perRow)]->y() - cards[0]->geometry().bottom() - 1, 14);
        // The sixteen cards do not fit: the collection scrolls.
        QVERIFY(view.scrollArea()->verticalScrollBar()->maximum() > 0);
    }

    void looksRightEmptyAndWithSeveralSpecies()
    {
        FlowerCollectionView view;
        view.resize(760, 650);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage empty = view.grab().toImage();
        QVERIFY(empty.save(pngPath("flowercollection-empty.png")));

        view.setSnapshot(severalSpecies());
        // Lets the view lay out and repaint with the new snapshot before it is grabbed.
        QCoreApplication::processEvents();
        const QImage several = view.grab().toImage();
        QVERIFY(several.save(pngPath("flowercollection-several.png")));
        // The screenshots are kept for viewing; the test itself only checks that the snapshot
        // changed the picture.
        QVERIFY(several != empty);

        // Scrolls to the bottom to capture the cards that the first grab cannot show.
        view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(pngPath("flowercollection-several-scrolled.png")));
    }
};

QTEST_MAIN(TestFlowerCollection)
#include "tst_flowercollection.moc"
