/*
 * Tests how GardenSnapshot::discoveries summarises a snapshot's flower specimens into one
 * discovery per species, with a count and the earliest and latest obtainedAt. Known species follow
 * catalogue order, and unknown species come after them in order of first appearance.
 * groupSpecimensBySpecies and FlowerDiscovery::make are also checked on their own, including the
 * empty case.
 */
#include "base/uuidtext.h"
#include "garden/flowerdiscovery.h"
#include "garden/gardensnapshot.h"

#include <QTest>

using namespace quenmoss;

namespace {

// Counter shared by every test in the file, so that each specimen gets a distinct id.
int nextID = 1;

// Builds a specimen of the given species and time with the other fields fixed; the id's last group
// is n zero-padded to 12 decimal digits, so n = 7 gives 000000000007.
FlowerSpecimen flower(const char *species, double seconds)
{
    const int n = nextID++;
    return FlowerSpecimen{.id = *parseUuidText(QString("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')).toStdString()),
                          .speciesID = species,
                          .rarity = FlowerRarity::common,
                          .cellIndex = 0,
                          .anchorInCell = 0.5,
                          .appearanceSeed = 0,
                          .obtainedAt = Date{seconds},
                          .catalogVersion = 1};
}

// Starts from the empty snapshot and replaces only its flowers.
GardenSnapshot withFlowers(std::vector<FlowerSpecimen> flowers)
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    snapshot.flowers = std::move(flowers);
    return snapshot;
}

} // namespace

class TestFlowerDiscovery : public QObject {
    Q_OBJECT
private slots:
    void noFlowersNoDiscoveries() { QVERIFY(withFlowers({}).discoveries().empty()); }

    // five_petal comes first because it is catalogue entry 0 and daisy is entry 1; first and
    // latest are the minimum and maximum times, whatever the input order.
    void groupedPerSpeciesInCatalogueOrder()
    {
        const auto discoveries =
            withFlowers({flower("daisy", 300), flower("five_petal", 100), flower("daisy", 200)}).discoveries();
        const std::vector<FlowerDiscovery> expected{
            {.speciesID = "five_petal", .count = 1, .firstObtainedAt = Date{100}, .latestObtainedAt = Date{100}},
            {.speciesID = "daisy", .count = 2, .firstObtainedAt = Date{200}, .latestObtainedAt = Date{300}},
        };
        QVERIFY(discoveries == expected);
    }

    void equalTimesGiveEqualFirstAndLatest()
    {
        const auto discoveries = withFlowers({flower("iris", 500), flower("iris", 500)}).discoveries();
        QCOMPARE(discoveries.size(), size_t(1));
        QCOMPARE(discoveries[0].count, int64_t(2));
        QCOMPARE(discoveries[0].firstObtainedAt, Date{500});
        QCOMPARE(discoveries[0].latestObtainedAt, Date{500});
    }

    // Unknown species keep their order of first appearance, so zz_unknown precedes aa_unknown
    // rather than being sorted alphabetically.
    void unknownSpeciesComeLastInGroupingOrder()
    {
        const auto discoveries = withFlowers({flower("zz_unknown", 1), flower("starlight_epiphyllum", 2),
                                              flower("aa_unknown", 3), flower("five_petal", 4),
                                              flower("zz_unknown", 5)})
                                     .discoveries();
        std::vector<std::string> ids;
        for (const auto &discovery : discoveries)
            ids.push_back(discovery.speciesID.rawValue);
        QCOMPARE(ids, (std::vector<std::string>{"five_petal", "starlight_epiphyllum", "zz_unknown", "aa_unknown"}));
        QCOMPARE(discoveries[2].count, int64_t(2));
    }

    // Groups appear in order of first appearance, and the specimens inside each group keep their
    // input order.
    void groupingKeepsInputOrder()
    {
        const std::vector<FlowerSpecimen> flowers{flower("lavender", 9), flower("daisy", 1), flower("lavender", 3)};
        const auto groups = groupSpecimensBySpecies(flowers);
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(groups[0].first, FlowerSpeciesID("lavender"));
        QVERIFY(groups[0].second == (std::vector<FlowerSpecimen>{flowers[0], flowers[2]}));
        QVERIFY(groups[1].second == (std::vector<FlowerSpecimen>{flowers[1]}));
    }

    // With no specimens, the count is 0 and both times fall back to Date::distantPast.
    void discoveryOfNoSpecimens()
    {
        const auto discovery = FlowerDiscovery::make("daisy", {});
        QCOMPARE(discovery.count, int64_t(0));
        QCOMPARE(discovery.firstObtainedAt, Date::distantPast());
        QCOMPARE(discovery.latestObtainedAt, Date::distantPast());
    }

    // Sixty specimens cycle through the first five catalogue species, twelve each, so there must
    // be exactly five discoveries in catalogue order, together accounting for all 60.
    void neverMoreDiscoveriesThanSpecies()
    {
        std::vector<FlowerSpecimen> flowers;
        for (int i = 0; i < 60; ++i)
            flowers.push_back(flower(FlowerSpeciesDefinition::catalog()[static_cast<size_t>(i % 5)].id.rawValue.c_str(), i));
        const auto discoveries = withFlowers(flowers).discoveries();
        QCOMPARE(discoveries.size(), size_t(5));
        int64_t total = 0;
        for (size_t k = 0; k < discoveries.size(); ++k) {
            QCOMPARE(discoveries[k].speciesID, FlowerSpeciesDefinition::catalog()[k].id);
            total += discoveries[k].count;
        }
        QCOMPARE(total, int64_t(60));
    }
};

QTEST_GUILESS_MAIN(TestFlowerDiscovery)
#include "tst_flowerdiscovery.moc"
