// The task lists through the real main window: the window the shell presents (its frame,
// the overview and the task view) over an application environment whose stores hold 100,
// 1,000 and 10,000 tasks in progress. Each round is a fresh process, so fonts, style and
// shaping start cold as at a user's first opening of the window:
// - first screenful: from making the window to the end of the first paint that shows rows;
// - later publication: a task renamed through the environment's command, from the
//   republished in-progress list to the end of the paint that shows it (the store's save
//   happens before and is not counted);
// - section switch there and back, scrolling by a page and by a wheel notch;
// beside the same number of plain QLabels in a scroll area, first screenful painted.
// The window rounds run with the program's interface conventions (font, style); "warmed"
// rounds first run the program's warm-up of fonts and style, as it does after its first
// frame, long before a user opens the main window.
// Beside each wall time, the CPU time of the process meanwhile (all threads), which other
// programs on a shared machine do not inflate.
// 3 rounds per count; medians with the spread (lowest to highest round).
// Goals: first screenful under 100 ms, a later publication under one 60 Hz frame (16.7 ms).
//
// Usage: bench_tasklist [counts...]   (default 100 1000 10000; rounds by BENCH_ROUNDS;
// BENCH_BASELINE names another build of bench_tasklist whose rounds run in turn with these)

#include "launchbench.h"

#include "app/appenvironment.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "shell/interfaceconventions.h"
#include "shell/interfacewarmup.h"
#include "shell/shellwindow.h"
#include "support/coroutinetest.h"
#include "support/fakenotchstage.h"
#include "windows/activetasksection.h"
#include "windows/contentview.h"
#include "windows/lazyrowlist.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskmanagementview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

constexpr int publications = 15;
constexpr int scrollSteps = 15;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// CPU time of this process (every thread, user and system), ms: on a shared machine the
// wall time also counts what other programs did meanwhile.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Notes the end of the first paint pass that reaches a widget `inside` accepts: the zero
// timer set on that paint fires once the pass (and its flush to the window) is over.
class PaintWatch : public QObject {
public:
    std::function<bool(QObject *)> inside;
    QElapsedTimer clock;
    std::optional<double> endedMs;
    double startCpuMs = 0;
    std::optional<double> endedCpuMs; // CPU time from arm() to the end of the pass

    void arm()
    {
        endedMs.reset();
        endedCpuMs.reset();
        m_seen = false;
        startCpuMs = processCpuMs();
        clock.start();
    }
    // Runs the event loop until the pass ended; false after 20 s.
    bool wait()
    {
        QElapsedTimer limit;
        limit.start();
        while (!endedMs && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return endedMs.has_value();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && clock.isValid() && inside && inside(watched)) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                endedMs = clock.nsecsElapsed() / 1e6;
                endedCpuMs = processCpuMs() - startCpuMs;
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void settle()
{
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::vector<double> scrollDown(QScrollArea &area, bool byPage)
{
    std::vector<double> times;
    QElapsedTimer clock;
    QScrollBar *bar = area.verticalScrollBar();
    for (int step = 0; step < scrollSteps; ++step) {
        clock.start();
        bar->setValue(bar->value() + (byPage ? bar->pageStep() : 3 * bar->singleStep()));
        settle();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return times;
}

bool isRowOf(QObject *object, const LazyRowList *list)
{
    for (QObject *o = object; o; o = o->parent())
        if (o->parent() == list)
            return true;
    return false;
}

// One round of the real window in this process; prints "key=value" figures.
int windowRound(int count, bool warmed)
{
    installInterfaceConventions();
    QTemporaryDir folder;
    const QString store = folder.filePath("data");
    QDir().mkpath(store);
    bench::writeTasks(store, count, count);
    UserSettings settings(folder.filePath("config/settings.json"));
    settings.setValue(SettingsKeys::welcomeConfirmed, true);

    AppEnvironmentDependencies dependencies;
    dependencies.launchOptions = LaunchOptions::parse({QStringLiteral("quenmoss")});
    dependencies.storeDirectory = store;
    dependencies.windowCoordinator = std::make_unique<FakeNotchStage>();
    dependencies.settings = &settings;
    dependencies.writeStandardOutput = [](const QByteArray &) {};
    AppEnvironment environment(std::move(dependencies));
    await(environment.start());
    if (environment.state().activeTasks().size() != size_t(count)) {
        std::fprintf(stderr, "the store holds %zu tasks in progress, not %d\n", environment.state().activeTasks().size(), count);
        return 1;
    }

    if (warmed) {
        InterfaceWarmUp::warmFontsAndStyle();
        settle();
    }

    PaintWatch watch;
    qApp->installEventFilter(&watch);
    LazyRowList *list = nullptr;
    watch.inside = [&list](QObject *object) { return list && isRowOf(object, list); };

    // As the shell makes and presents its main window.
    watch.arm();
    const ShellWindow::Style style{QStringLiteral("Quenmoss"), QSize(860, 760), QSize(680, 620),
                                   QStringLiteral("Quenmoss.MainWindow")};
    auto *content = new ContentView(environment);
    ShellWindow window(style, content, settings);
    auto *view = static_cast<TaskManagementView *>(content->taskManagementSlot());
    list = view->activeSection()->list();
    window.placeInitially();
    window.show();
    if (!watch.wait()) {
        std::fprintf(stderr, "no row was painted\n");
        return 1;
    }
    const double firstMs = *watch.endedMs;
    const double firstCpuMs = *watch.endedCpuMs;
    settle();
    const size_t built = view->activeSection()->shownRows().size();
    // BENCH_GRAB names a folder for a picture of the window after its first screenful.
    if (const QString folder = qEnvironmentVariable("BENCH_GRAB"); !folder.isEmpty())
        window.grab().save(QStringLiteral("%1/tasks-%2.png").arg(folder).arg(count));

    // Renames through the environment's command: the list republished, then painted.
    std::vector<double> publish;
    std::vector<double> publishCpu;
    QElapsedTimer sinceList;
    QObject::connect(&environment.state(), &AppState::activeTasksChanged, &watch, [&] { watch.arm(); });
    for (int round = 0; round < publications; ++round) {
        // A task of the first screenful, so the rename is painted.
        const TaskRecord task = environment.state().activeTasks()[size_t(round % std::min(count, 4))];
        const TaskChanges rename("改过的标题 " + std::to_string(round), std::nullopt, TaskTagChange::unchanged(),
                                 std::nullopt);
        watch.clock.invalidate();
        await(environment.commands().updateTask(task.id, rename));
        if (!watch.clock.isValid() || !watch.wait()) {
            std::fprintf(stderr, "a publication was not painted\n");
            return 1;
        }
        publish.push_back(*watch.endedMs);
        publishCpu.push_back(*watch.endedCpuMs);
        settle();
    }
    watch.clock.invalidate();

    std::vector<double> switching;
    QElapsedTimer clock;
    for (int round = 0; round < publications; ++round) {
        clock.start();
        view->model().setSection(TaskListSection::completed);
        settle();
        view->model().setSection(TaskListSection::active);
        settle();
        switching.push_back(clock.nsecsElapsed() / 2e6);
    }
    auto *area = static_cast<QScrollArea *>(content->overview());
    const std::vector<double> paging = scrollDown(*area, true);
    const std::vector<double> wheeling = scrollDown(*area, false);

    std::printf("first=%.2f firstCpu=%.2f publish=%.2f publishWorst=%.2f publishCpu=%.2f publishCpuWorst=%.2f "
                "switch=%.2f page=%.2f pageWorst=%.2f wheel=%.2f wheelWorst=%.2f built=%zu\n",
                firstMs, firstCpuMs, median(publish), worst(publish), median(publishCpu), worst(publishCpu),
                median(switching), median(paging), worst(paging), median(wheeling), worst(wheeling), built);
    return 0;
}

// The floor: the same number of plain labels in a scroll area, first screenful painted.
int labelRound(int count)
{
    PaintWatch watch;
    QScrollArea *area = nullptr;
    watch.inside = [&area](QObject *object) { return area && object->parent() == area->widget(); };
    qApp->installEventFilter(&watch);
    watch.arm();
    QScrollArea plain;
    area = &plain;
    plain.resize(860, 760);
    plain.setWidgetResizable(true);
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    for (int i = 0; i < count; ++i)
        layout->addWidget(new QLabel(QStringLiteral("整理第 %1 周的周报并发给团队").arg(i), host));
    plain.setWidget(host);
    plain.show();
    if (!watch.wait())
        return 1;
    std::printf("first=%.2f firstCpu=%.2f\n", *watch.endedMs, *watch.endedCpuMs);
    return 0;
}

// key=value figures of one child round.
std::map<QString, double> runRound(const QString &program, const QString &mode, int count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.fennorth.Quenmoss*=false"));
    child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--round"), mode, QString::number(count)});
    std::map<QString, double> figures;
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return figures;
    for (const QByteArray &pair : child.readAllStandardOutput().trimmed().split(' ')) {
        const QList<QByteArray> parts = pair.split('=');
        if (parts.size() == 2)
            figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    return figures;
}

QString spread(const std::vector<std::map<QString, double>> &rounds, const QString &key, int decimals = 1)
{
    std::vector<double> values;
    for (const auto &round : rounds)
        if (auto it = round.find(key); it != round.end())
            values.push_back(it->second);
    if (values.empty())
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2–%3)")
        .arg(median(values), 0, 'f', decimals)
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', decimals)
        .arg(worst(values), 0, 'f', decimals);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--round")) {
        const int count = arguments[3].toInt();
        if (arguments[2] == QLatin1String("labels"))
            return labelRound(count);
        return windowRound(count, arguments[2] == QLatin1String("warmed"));
    }

    std::vector<int> counts;
    for (int i = 1; i < arguments.size(); ++i)
        counts.push_back(arguments[i].toInt());
    if (counts.empty())
        counts = {100, 1000, 10000};
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);

    // Another build of this benchmark (the "before"), its rounds taken in turn with ours so
    // that both meet the same load.
    const QString baseline = qEnvironmentVariable("BENCH_BASELINE");
    std::vector<std::pair<QString, QString>> programs{{QStringLiteral("this build"), QCoreApplication::applicationFilePath()}};
    if (!baseline.isEmpty())
        programs.insert(programs.begin(), {QStringLiteral("baseline"), baseline});

    std::printf("task lists through the main window; %d rounds each, fresh process per round; median (lowest–highest "
                "round), ms\n",
                rounds);
    for (const int count : counts) {
        using Rounds = std::vector<std::map<QString, double>>;
        std::vector<Rounds> window(programs.size());
        std::vector<Rounds> warmed(programs.size());
        Rounds labels;
        for (int round = 0; round < rounds; ++round) {
            for (size_t p = 0; p < programs.size(); ++p) {
                window[p].push_back(runRound(programs[p].second, QStringLiteral("window"), count));
                warmed[p].push_back(runRound(programs[p].second, QStringLiteral("warmed"), count));
            }
            labels.push_back(runRound(programs.back().second, QStringLiteral("labels"), count));
        }
        std::printf("%5d tasks: plain QLabels, first screenful painted %s, CPU %s\n", count,
                    qPrintable(spread(labels, "first")), qPrintable(spread(labels, "firstCpu")));
        for (size_t p = 0; p < programs.size(); ++p) {
            const Rounds &cold = window[p];
            std::printf("  %s: first screenful painted %s (goal ≤ 100), CPU (all threads) %s; rows built %s\n",
                        qPrintable(programs[p].first), qPrintable(spread(cold, "first")),
                        qPrintable(spread(cold, "firstCpu")), qPrintable(spread(cold, "built", 0)));
            std::printf("             after the warm-up: first screenful painted %s, CPU %s\n",
                        qPrintable(spread(warmed[p], "first")), qPrintable(spread(warmed[p], "firstCpu")));
            std::printf("             later publication median %s, worst %s (goal ≤ 16.7); CPU median %s, worst %s\n",
                        qPrintable(spread(cold, "publish", 2)), qPrintable(spread(cold, "publishWorst", 2)),
                        qPrintable(spread(cold, "publishCpu", 2)), qPrintable(spread(cold, "publishCpuWorst", 2)));
            std::printf("             section switch %s; scrolling by a page %s (worst %s), by a wheel notch %s (worst "
                        "%s)\n",
                        qPrintable(spread(cold, "switch", 2)), qPrintable(spread(cold, "page", 2)),
                        qPrintable(spread(cold, "pageWorst", 2)), qPrintable(spread(cold, "wheel", 2)),
                        qPrintable(spread(cold, "wheelWorst", 2)));
        }
        std::fflush(stdout);
    }
    return 0;
}
