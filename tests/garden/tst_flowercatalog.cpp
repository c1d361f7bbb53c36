/*
 * Tests the fixed flower species catalogue: 16 definitions held in catalogue order, each with an
 * id, display name, rarity, renderer kind and palette. It also covers exact lookup by id, the
 * rarity and renderer enumerations with their raw text names and ordering, and the equality and
 * hashing of FlowerSpeciesID. Most checks are table-driven through QTest _data functions, with
 * each row fetched into the matching test slot.
 */
#include "garden/flowercatalog.h"

#include <QTest>

#include <algorithm>
#include <set>
#include <unordered_set>

using namespace quenmoss;

// Registering these types lets them serve as QTest column types read back with QFETCH.
Q_DECLARE_METATYPE(quenmoss::FlowerRarity)
Q_DECLARE_METATYPE(quenmoss::FlowerRendererKind)
Q_DECLARE_METATYPE(quenmoss::FlowerPalette)

class TestFlowerCatalog : public QObject {
    Q_OBJECT
private slots:
    // One row per species, named by its id, listing its expected catalogue position and
    // attributes.
    void rowsMatchTheTable_data()
    {
        using R = FlowerRarity;
        using K = FlowerRendererKind;
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<FlowerRarity>("rarity");
        QTest::addColumn<FlowerRendererKind>("renderer");
        // Display names are non-ASCII UTF-8 literals, hence fromUtf8 instead of the plain QString
        // constructor.
        const auto row = [](int order, const char *id, const char *name, R rarity, K renderer) {
            QTest::newRow(id) << order << QString(id) << QString::fromUtf8(name) << rarity << renderer;
        };
        row(0, "five_petal", "桃色五瓣花", R::common, K::radial);
        row(1, "daisy", "小雏菊", R::common, K::radial);
        row(2, "bellflower", "蓝铃花", R::common, K::bellCluster);
        row(3, "dandelion", "蒲公英", R::common, K::dotCluster);
        row(4, "clover_bloom", "红花酢浆草", R::uncommon, K::radial);
        row(5, "forget_me_not", "勿忘我", R::uncommon, K::dotCluster);
        row(6, "marigold", "金盏花", R::uncommon, K::layered);
        row(7, "cornflower", "矢车菊", R::uncommon, K::radial);
        row(8, "lavender", "薰衣草", R::rare, K::spike);
        row(9, "lily_of_valley", "铃兰", R::rare, K::bellCluster);
        row(10, "iris", "鸢尾", R::rare, K::iris);
        row(11, "camellia", "山茶", R::rare, K::layered);
        row(12, "moonflower", "月见花", R::epic, K::layered);
        row(13, "crystal_rose", "水晶玫瑰", R::epic, K::geometricRose);
        row(14, "aurora_lily", "极光百合", R::epic, K::lily);
        row(15, "starlight_epiphyllum", "星辉昙花", R::mythic, K::epiphyllum);
    }
    void rowsMatchTheTable()
    {
        QFETCH(int, order);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(FlowerRarity, rarity);
        QFETCH(FlowerRendererKind, renderer);
        const auto &catalog = FlowerSpeciesDefinition::catalog();
        // The catalogue size is checked in every row, so a missing or extra species fails each
        // one.
        QCOMPARE(catalog.size(), size_t(16));
        // Indexing by order and then checking catalogOrder ties each definition's stored order to
        // its position in the catalogue.
        const auto &definition = catalog[static_cast<size_t>(order)];
        QCOMPARE(definition.catalogOrder, order);
        QCOMPARE(QString::fromStdString(definition.id.rawValue), id);
        QCOMPARE(QString::fromStdString(definition.displayName), name);
        QCOMPARE(definition.rarity, rarity);
        QCOMPARE(definition.renderer, renderer);
    }

    // Each palette holds primary, secondary and centre colours as RGB triples.
    void palettesMatchTheTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<FlowerPalette>("palette");
        QTest::newRow("five_petal") << "five_petal"
                                    << FlowerPalette{{0.96, 0.52, 0.68}, {1.0, 0.76, 0.83}, {1.0, 0.78, 0.25}};
        QTest::newRow("daisy") << "daisy" << FlowerPalette{{0.98, 0.98, 0.91}, {0.9, 0.94, 1.0}, {1.0, 0.68, 0.1}};
        QTest::newRow("bellflower") << "bellflower"
                                    << FlowerPalette{{0.42, 0.56, 0.96}, {0.68, 0.54, 0.98}, {0.92, 0.84, 1.0}};
        QTest::newRow("dandelion") << "dandelion"
                                   << FlowerPalette{{1.0, 0.76, 0.1}, {1.0, 0.88, 0.22}, {0.88, 0.53, 0.05}};
        QTest::newRow("clover_bloom") << "clover_bloom"
                                      << FlowerPalette{{0.93, 0.36, 0.58}, {0.98, 0.66, 0.76}, {1.0, 0.82, 0.34}};
        QTest::newRow("forget_me_not") << "forget_me_not"
                                       << FlowerPalette{{0.34, 0.66, 0.98}, {0.6, 0.82, 1.0}, {1.0, 0.86, 0.25}};
        QTest::newRow("marigold") << "marigold"
                                  << FlowerPalette{{1.0, 0.56, 0.08}, {1.0, 0.78, 0.12}, {0.78, 0.34, 0.04}};
        QTest::newRow("cornflower") << "cornflower"
                                    << FlowerPalette{{0.3, 0.46, 0.94}, {0.54, 0.68, 1.0}, {0.2, 0.28, 0.72}};
        QTest::newRow("lavender") << "lavender"
                                  << FlowerPalette{{0.58, 0.4, 0.9}, {0.76, 0.62, 0.98}, {0.36, 0.48, 0.18}};
        QTest::newRow("lily_of_valley") << "lily_of_valley"
                                        << FlowerPalette{{0.98, 0.99, 0.96}, {0.8, 0.94, 0.82}, {0.92, 0.84, 0.4}};
        QTest::newRow("iris") << "iris" << FlowerPalette{{0.46, 0.34, 0.88}, {0.72, 0.54, 0.98}, {1.0, 0.7, 0.16}};
        QTest::newRow("camellia") << "camellia"
                                  << FlowerPalette{{0.9, 0.2, 0.34}, {0.98, 0.48, 0.56}, {1.0, 0.76, 0.3}};
        QTest::newRow("moonflower") << "moonflower"
                                    << FlowerPalette{{0.92, 0.94, 1.0}, {0.66, 0.72, 1.0}, {0.78, 0.88, 1.0}};
        QTest::newRow("crystal_rose") << "crystal_rose"
                                      << FlowerPalette{{0.42, 0.86, 0.96}, {0.72, 0.54, 0.98}, {0.94, 0.98, 1.0}};
        QTest::newRow("aurora_lily") << "aurora_lily"
                                     << FlowerPalette{{0.28, 0.9, 0.76}, {0.66, 0.42, 0.96}, {0.98, 0.88, 0.34}};
        QTest::newRow("starlight_epiphyllum")
            << "starlight_epiphyllum" << FlowerPalette{{0.98, 0.96, 0.82}, {0.62, 0.76, 1.0}, {1.0, 0.78, 0.24}};
    }
    void palettesMatchTheTable()
    {
        QFETCH(QString, id);
        QFETCH(FlowerPalette, palette);
        // Lookup returns a pointer, which is null when no species has that id.
        const auto *definition = FlowerSpeciesDefinition::definition(FlowerSpeciesID(id.toStdString()));
        QVERIFY(definition);
        // The whole palette is compared with ==, so every channel must match exactly.
        QVERIFY(definition->palette == palette);
    }

    // Ids must be unique, since insert reports false for a duplicate, and every colour channel
    // must lie in [0, 1].
    void everyColourIsInUnitRangeAndIdsAreUnique()
    {
        std::set<std::string> ids;
        for (const auto &definition : FlowerSpeciesDefinition::catalog()) {
            QVERIFY(ids.insert(definition.id.rawValue).second);
            for (const auto &colour : {definition.palette.primary, definition.palette.secondary, definition.palette.center})
                for (double channel : {colour.red, colour.green, colour.blue})
                    QVERIFY(channel >= 0.0 && channel <= 1.0);
        }
    }

    // The rarity counts 4, 4, 4, 3 and 1 sum to the 16 catalogue entries, and the catalogue
    // version is pinned at 1.
    void speciesPerRarity()
    {
        const auto &catalog = FlowerSpeciesDefinition::catalog();
        const auto count = [&](FlowerRarity rarity) {
            return std::count_if(catalog.begin(), catalog.end(), [&](const auto &d) { return d.rarity == rarity; });
        };
        QCOMPARE(count(FlowerRarity::common), 4);
        QCOMPARE(count(FlowerRarity::uncommon), 4);
        QCOMPARE(count(FlowerRarity::rare), 4);
        QCOMPARE(count(FlowerRarity::epic), 3);
        QCOMPARE(count(FlowerRarity::mythic), 1);
        QCOMPARE(FlowerSpeciesDefinition::catalogVersion, int64_t(1));
    }

    // Lookup is case-sensitive and does not trim, so a changed case, a trailing blank, the empty
    // string and an unknown id all find nothing.
    void lookupIsExact_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("order"); // -1: no row
        QTest::newRow("first row") << "five_petal" << 0;
        QTest::newRow("last row") << "starlight_epiphyllum" << 15;
        QTest::newRow("other case") << "FIVE_PETAL" << -1;
        QTest::newRow("trailing blank") << "daisy " << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("unknown") << "rose" << -1;
    }
    void lookupIsExact()
    {
        QFETCH(QString, id);
        QFETCH(int, order);
        const auto *definition = FlowerSpeciesDefinition::definition(FlowerSpeciesID(id.toStdString()));
        if (order < 0) {
            QVERIFY(!definition);
        } else {
            QVERIFY(definition);
            // Pointer equality shows that lookup returns the address of the catalogue's own
            // element.
            QCOMPARE(definition, &FlowerSpeciesDefinition::catalog()[static_cast<size_t>(order)]);
        }
    }

    // allFlowerRarities lists the five rarities in index order; flowerRarityFromRaw inverts
    // rawValue, and operator< follows the index, so sorting a shuffled list reproduces
    // allFlowerRarities.
    void rarityRawValuesAndOrder()
    {
        const char *names[] = {"common", "uncommon", "rare", "epic", "mythic"};
        for (int i = 0; i < 5; ++i) {
            const auto rarity = allFlowerRarities[static_cast<size_t>(i)];
            QCOMPARE(rarityIndex(rarity), i);
            QCOMPARE(rawValue(rarity), std::string_view(names[i]));
            QCOMPARE(flowerRarityFromRaw(names[i]), std::optional(rarity));
            if (i > 0)
                QVERIFY(allFlowerRarities[static_cast<size_t>(i - 1)] < rarity);
        }
        auto shuffled = std::vector<FlowerRarity>{FlowerRarity::epic, FlowerRarity::common, FlowerRarity::mythic,
                                                  FlowerRarity::rare, FlowerRarity::uncommon};
        std::sort(shuffled.begin(), shuffled.end());
        QVERIFY(std::equal(shuffled.begin(), shuffled.end(), allFlowerRarities.begin()));
    }

    // Only the exact lowercase raw names parse, so a capitalised name, an unknown word, empty text
    // and an index written as text are all refused.
    void unknownRarityTextIsRefused_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("capitalised") << "Common";
        QTest::newRow("legendary") << "legendary";
        QTest::newRow("empty") << "";
        QTest::newRow("position") << "0";
    }
    void unknownRarityTextIsRefused()
    {
        QFETCH(QString, raw);
        QVERIFY(!flowerRarityFromRaw(raw.toStdString()));
    }

    // Each renderer kind's underlying value equals its position in allFlowerRendererKinds, and its
    // raw name is the camelCase enumerator name.
    void rendererKindsInOrder()
    {
        const char *names[] = {"radial", "bellCluster", "dotCluster", "spike", "layered",
                               "iris", "geometricRose", "lily", "epiphyllum"};
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(static_cast<int>(allFlowerRendererKinds[static_cast<size_t>(i)]), i);
            QCOMPARE(rawValue(allFlowerRendererKinds[static_cast<size_t>(i)]), std::string_view(names[i]));
        }
    }

    // The two equal "daisy" ids collapse into one set entry while "Daisy" stays separate, giving
    // three entries; ids also convert implicitly from string literals.
    void speciesIdEqualityAndHashFollowTheText()
    {
        std::unordered_set<FlowerSpeciesID> ids{"daisy", FlowerSpeciesID(std::string("daisy")), "Daisy", "no_such_flower"};
        QCOMPARE(ids.size(), size_t(3));
        QVERIFY(FlowerSpeciesID("daisy") == FlowerSpeciesID(std::string("daisy")));
        QVERIFY(!(FlowerSpeciesID("daisy") == FlowerSpeciesID("Daisy")));
    }
};

QTEST_GUILESS_MAIN(TestFlowerCatalog)
#include "tst_flowercatalog.moc"
