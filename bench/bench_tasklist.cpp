// The task window's in-progress list with 1,000 tasks: the time of one publication once
// the rows exist (every row reused, one title changed, as after a command), of a section
// switch there and back, and of scrolling the window by a page and by a wheel notch, beside
// building and scrolling the same number of plain QLabels.
// Goal: a publication after the first under one 60 Hz frame (16.7 ms).

#include "base/virtualtime.h"
#include "windows/activetasksection.h"
#include "windows/faketaskwindowbackend.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskmanagementview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

constexpr int taskCount = 1000;
constexpr int rounds = 30;
constexpr double t0 = 1'750'000'000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Everything the publication set off: layout, then the repaint of what is on screen. A
// size change climbs one widget per turn of the event loop, so a few turns are taken.
void settle()
{
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Scrolls a scroll area down by a page, or by a wheel notch (three lines), a step at a
// time; the time of each step.
std::vector<double> scrollDown(QScrollArea &area, int steps, bool byPage)
{
    std::vector<double> times;
    QElapsedTimer clock;
    QScrollBar *bar = area.verticalScrollBar();
    for (int step = 0; step < steps; ++step) {
        clock.start();
        bar->setValue(bar->value() + (byPage ? bar->pageStep() : 3 * bar->singleStep()));
        settle();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FakeTaskWindowBackend backend;
    for (int i = 0; i < taskCount; ++i) {
        TaskRecord task = makeTask(i + 1, TaskStatus::active, t0 + 600 + 60.0 * i,
                                   i % 4 == 3 ? std::nullopt : std::optional(allTaskTags[size_t(i % 3)]),
                                   allUrgencies[size_t(i % 3)]);
        task.title = (i % 3 == 0 ? "整理第 " + std::to_string(i) + " 周的周报并发给团队" : "基准任务 " + std::to_string(i));
        backend.active.push_back(task);
    }
    VirtualTime time{Date{t0}};

    // The view in a scroll area, as the main window hosts it.
    QScrollArea window;
    window.resize(760, 900);
    window.setWidgetResizable(true);
    QElapsedTimer clock;
    clock.start();
    auto *view = new TaskManagementView(backend, time, time);
    window.setWidget(view);
    window.show();
    settle();
    const double firstMs = clock.nsecsElapsed() / 1e6;

    std::vector<double> publish;
    for (int round = 0; round < rounds; ++round) {
        backend.active[size_t(round * 7 % taskCount)].title = "改过的标题 " + std::to_string(round);
        clock.restart();
        emit backend.activeTasksChanged();
        settle();
        publish.push_back(clock.nsecsElapsed() / 1e6);
    }

    std::vector<double> switching;
    for (int round = 0; round < rounds; ++round) {
        clock.restart();
        view->model().setSection(TaskListSection::completed);
        settle();
        view->model().setSection(TaskListSection::active);
        settle();
        switching.push_back(clock.nsecsElapsed() / 2e6);
    }
    const size_t listed = view->activeSection()->rowCount();
    const size_t built = view->activeSection()->shownRows().size();

    // Down the list a page at a time, as a user paging through it.
    const std::vector<double> scrolling = scrollDown(window, rounds, true);
    const std::vector<double> wheeling = scrollDown(window, rounds, false);
    const size_t builtAfterScrolling = view->activeSection()->shownRows().size();

    // The same number of plain labels, built once in the same kind of window.
    QScrollArea plain;
    plain.resize(760, 900);
    plain.setWidgetResizable(true);
    clock.restart();
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    for (int i = 0; i < taskCount; ++i)
        layout->addWidget(new QLabel(QString::fromStdString(backend.active[size_t(i)].title), host));
    plain.setWidget(host);
    plain.show();
    settle();
    const double labelsMs = clock.nsecsElapsed() / 1e6;
    const std::vector<double> labelScrolling = scrollDown(plain, rounds, true);
    const std::vector<double> labelWheeling = scrollDown(plain, rounds, false);

    std::printf("tasks listed: %zu, row widgets built: %zu (after scrolling %d pages: %zu)\n", listed, built, rounds,
                builtAfterScrolling);
    std::printf("first publication (building %d rows): %.1f ms\n", taskCount, firstMs);
    std::printf("publication with rows reused: median %.2f ms, worst %.2f ms (goal < 16.7 ms)\n", median(publish),
                *std::max_element(publish.begin(), publish.end()));
    std::printf("section switch: median %.2f ms per switch\n", median(switching));
    std::printf("scrolling by a page: median %.2f ms, worst %.2f ms; by a wheel notch: median %.2f ms, worst %.2f ms\n",
                median(scrolling), *std::max_element(scrolling.begin(), scrolling.end()), median(wheeling),
                *std::max_element(wheeling.begin(), wheeling.end()));
    std::printf("building %d plain QLabels: %.1f ms; scrolling them by a page: median %.2f ms, by a wheel notch: "
                "median %.2f ms\n",
                taskCount, labelsMs, median(labelScrolling), median(labelWheeling));
    return 0;
}
