/*
 * Checks AppState's published properties through Qt's meta-object system rather than through the
 * setters' return values. In publishes(), every notify signal of AppState's own properties is
 * routed to noteSignal(), which runs m_note while it is set. m_note records which property spoke
 * and what the property under test held at that moment; a lambda on changed() records the same, so
 * the order of signals and values can be checked afterwards.
 * aClaimedFolderStopsShowingItsProblem() checks how the data folder problem, a garden start
 * failure and a newer task error share taskErrorMessage.
 */
#include "app/appstate.h"

#include <QMetaProperty>
#include <QTest>

#include <functional>

using namespace quenmoss;

// QTest can only hold a column type that is registered as a metatype, so the lambda type used by
// the "change" column must be declared here before QFETCH can read it.
Q_DECLARE_METATYPE(std::function<void(quenmoss::AppState &)>)

namespace {

using Change = std::function<void(AppState &)>;

// Each record gets a fresh id, so two records with the same title still differ.
TaskRecord task(const char *title)
{
    TaskRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    return record;
}

GardenSnapshot wateredGarden()
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    // The resize makes sure there is at least one cell, so front() is valid even when the empty
    // snapshot has none.
    snapshot.cells.resize(std::max<size_t>(snapshot.cells.size(), 1));
    // Setting a density makes this snapshot differ from the empty one, which publishes() requires
    // before the change.
    snapshot.cells.front().density = 7;
    return snapshot;
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private slots:
    // Every published value is a property whose own signal comes after the value is
    // stored, and changed() follows that signal; the windows read the value in the slot.
    void publishes_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QVariant>("expected");
        // A two-task list differs from the empty list a new AppState is expected to start with.
        const std::vector<TaskRecord> two{task("一"), task("二")};
        QTest::newRow("visibilityReason")
            << "visibilityReason" << Change([](AppState &s) { s.setVisibilityReason(NotchVisibilityReason::mirroredDisplay); })
            << QVariant::fromValue(NotchVisibilityReason::mirroredDisplay);
        QTest::newRow("geometrySummary") << "geometrySummary"
                                         << Change([](AppState &s) { s.setGeometrySummary(QStringLiteral("几何")); })
                                         << QVariant(QStringLiteral("几何"));
        QTest::newRow("transitionSummary") << "transitionSummary"
                                           << Change([](AppState &s) { s.setTransitionSummary(QStringLiteral("动画")); })
                                           << QVariant(QStringLiteral("动画"));
        QTest::newRow("activeTasks") << "activeTasks" << Change([two](AppState &s) { s.setActiveTasks(two); })
                                     << QVariant::fromValue(two);
        QTest::newRow("completedTasks") << "completedTasks" << Change([two](AppState &s) { s.setCompletedTasks(two); })
                                        << QVariant::fromValue(two);
        QTest::newRow("ruinedTasks") << "ruinedTasks" << Change([two](AppState &s) { s.setRuinedTasks(two); })
                                     << QVariant::fromValue(two);
        QTest::newRow("gardenSnapshot") << "gardenSnapshot"
                                        << Change([](AppState &s) { s.setGardenSnapshot(wateredGarden()); })
                                        << QVariant::fromValue(wateredGarden());
        QTest::newRow("taskStoreReady") << "taskStoreReady" << Change([](AppState &s) { s.setTaskStoreReady(true); })
                                        << QVariant(true);
        QTest::newRow("taskErrorMessage")
            << "taskErrorMessage" << Change([](AppState &s) { s.setTaskErrorMessage(QStringLiteral("失败。")); })
            << QVariant::fromValue(std::optional<QString>(QStringLiteral("失败。")));
        // With a folder problem set, clearing the task error still leaves the folder problem as
        // the shown message.
        QTest::newRow("no error shows the data folder's problem")
            << "taskErrorMessage" << Change([](AppState &s) {
                   s.setDataFolderProblem(QStringLiteral("文件夹不可写。"));
                   s.setTaskErrorMessage(std::nullopt);
               })
            << QVariant::fromValue(std::optional<QString>(QStringLiteral("文件夹不可写。")));
        QTest::newRow("hideInFullscreen") << "hideInFullscreen"
                                          << Change([](AppState &s) { s.setHideInFullscreen(false); }) << QVariant(false);
    }
    void publishes()
    {
        QFETCH(QString, property);
        QFETCH(Change, change);
        QFETCH(QVariant, expected);
        AppState state;
        const QMetaObject *meta = state.metaObject();
        // indexOfProperty takes a Latin-1 name and gives -1 for an unknown one; the property name
        // goes into the failure message.
        const int index = meta->indexOfProperty(property.toLatin1().constData());
        QVERIFY2(index >= 0, qPrintable(property));
        const QMetaProperty published = meta->property(index);
        QVERIFY(published.hasNotifySignal());
        // The row must really change the value; otherwise reading the expected value inside the
        // slots would not prove the value was stored before the signal.
        QVERIFY(published.read(&state) != expected);

        // What each signal saw when it came, in order.
        QStringList heard;
        QList<QVariant> seen;
        // Starting at propertyOffset() skips the properties inherited from base classes. A
        // QMetaMethod connection needs the slot as a QMetaMethod too, hence the indexOfSlot
        // lookup.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty other = meta->property(i);
            connect(&state, other.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("noteSignal()")));
        }
        // m_note captures locals by reference, so it is cleared right after the change, before
        // those locals go away.
        m_note = [&] {
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
                // senderSignalIndex() is still valid here because this lambda runs inside the
                // noteSignal() slot invocation.
                if (meta->property(i).notifySignalIndex() == senderSignalIndex()) {
                    heard << QString::fromLatin1(meta->property(i).name());
                    // This reads the property under test, not the one that spoke, so each entry
                    // shows what a window would see at that signal.
                    seen << published.read(&state);
                }
            }
        };
        connect(&state, &AppState::changed, this, [&] {
            heard << QStringLiteral("changed");
            seen << published.read(&state);
        });
        change(state);
        m_note = {};

        QCOMPARE(published.read(&state), expected);
        // At least one property signal and its changed() must have come.
        QVERIFY(heard.size() >= 2);
        // Each property's signal is followed by changed(), and the value was already there
        // when the changed property spoke.
        for (qsizetype i = 0; i < heard.size(); i += 2) {
            QVERIFY2(heard[i] != QStringLiteral("changed"), qPrintable(heard.join(',')));
            QCOMPARE(heard[i + 1], QStringLiteral("changed"));
        }
        // The tested property must be the last to speak, and both its own signal and the final
        // changed() must already see the expected value.
        QCOMPARE(heard.at(heard.size() - 2), property);
        QCOMPARE(seen.at(seen.size() - 2), expected);
        QCOMPARE(seen.last(), expected);
    }

    // Once the folder can be written after all, its problem is no longer shown, neither
    // now nor when a later success clears the error; a newer failure stays.
    void aClaimedFolderStopsShowingItsProblem_data()
    {
        QTest::addColumn<QString>("newer");
        QTest::addColumn<QString>("gardenFailure");
        QTest::addColumn<QString>("shownAfter");
        // An empty text stands for no value; the optional lambda below turns it into nullopt.
        QTest::newRow("the problem was shown") << "" << "" << "";
        // A newer failure replaced the folder problem, so clearing the problem leaves it shown.
        QTest::newRow("a newer failure was shown") << "保存失败。" << "" << "保存失败。";
        // A garden start failure becomes the shown message once the folder problem is cleared.
        QTest::newRow("the garden had not started") << "" << "花园未能启动。" << "花园未能启动。";
    }
    void aClaimedFolderStopsShowingItsProblem()
    {
        QFETCH(QString, newer);
        QFETCH(QString, gardenFailure);
        QFETCH(QString, shownAfter);
        auto optional = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
        AppState state;
        state.setGardenStartFailure(optional(gardenFailure));
        state.setDataFolderProblem(QStringLiteral("文件夹不可写。"));
        if (!newer.isEmpty())
            state.setTaskErrorMessage(newer);
        state.clearDataFolderProblem();
        QCOMPARE(state.taskErrorMessage(), optional(shownAfter));
        // A later success clears the message completely; even the garden failure no longer shows,
        // as the next check expects.
        state.setTaskErrorMessage(std::nullopt);
        QCOMPARE(state.taskErrorMessage(), std::optional<QString>());
    }

public slots:
    // This has to be a slot so that it is in the meta-object for the indexOfSlot lookup. It does
    // nothing when no recorder is set.
    void noteSignal()
    {
        if (m_note)
            m_note();
    }

private:
    // The recorder that publishes() sets for the duration of one change and then empties.
    std::function<void()> m_note;
};

QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
