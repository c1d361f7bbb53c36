// The garden strip on a 1512-point screen at scale 2: 128 cells at density 12 (3,072
// blades) and 192 flowers of every species. Prints the median, best and 90th-percentile
// times of a sway frame (the pointer moving across the middle of the strip: one step of
// the sway and the repaint of what moved), of a full repaint through the same path, of the
// whole redraw into an image, of the same shapes through QPainter, and of the geometry alone.

#include "base/splitmix64.h"
#include "garden/flowercatalog.h"
#include "garden/gardensnapshot.h"
#include "gardenstrip/gardencanvasview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace quenmoss;

namespace {

constexpr int stripWidth = 1512;
constexpr int stripHeight = 64;
constexpr double pixelRatio = 2;

GardenSnapshot fullGarden()
{
    GardenSnapshot garden = GardenSnapshot::empty();
    for (auto &cell : garden.cells)
        cell.density = 12;
    const auto &catalog = FlowerSpeciesDefinition::catalog();
    SplitMix64 random(0xC0FFEE);
    for (int i = 0; i < 192; ++i) {
        const auto &species = catalog[size_t(i) % catalog.size()];
        FlowerSpecimen flower;
        flower.id = QUuid(uint(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        flower.speciesID = species.id;
        flower.rarity = species.rarity;
        flower.cellIndex = int64_t(random.nextIndex(gardenCellCount));
        flower.anchorInCell = 0.08 + 0.84 * random.nextUnit();
        flower.appearanceSeed = random.next();
        flower.obtainedAt = Date{1'700'000'000.0 + i};
        garden.flowers.push_back(flower);
    }
    return garden;
}

struct Figures {
    double median;
    double best;
    double p90;
    double cpuMedian; // this thread's processor time: what the work costs without waiting for a core
};

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Figures measure(int rounds, const std::function<void()> &work)
{
    for (int i = 0; i < 10; ++i)
        work();
    std::vector<double> ms;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        const double cpuStart = threadCpuMilliseconds();
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], cpu[cpu.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GardenCanvasView canvas;
    canvas.resize(stripWidth, stripHeight);
    canvas.update(fullGarden(), {}, std::nullopt, false);
    // Lean the grass as a pointer low over the strip would.
    for (int i = 0; i < 5; ++i)
        canvas.updateSway({stripWidth / 2.0, 10});

    QImage image(int(stripWidth * pixelRatio), int(stripHeight * pixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);

    // The pointer sweeps to and fro across the middle third, 6 points a frame, low over the
    // grass; each frame is one sway step and the repaint the widget then gets.
    QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(pixelRatio);
    shown.fill(Qt::transparent);
    double pointerX = stripWidth / 3.0, direction = 6;
    long repaintedColumns = 0, frames = 0;
    const auto swayFrame = [&] {
        pointerX += direction;
        if (pointerX > 2 * stripWidth / 3.0 || pointerX < stripWidth / 3.0)
            direction = -direction;
        canvas.updateSway({pointerX, 10});
        const QRect pending = canvas.pendingRedrawRect();
        QPainter painter(&shown);
        canvas.paintStrip(painter, pending);
        repaintedColumns += pending.width();
        ++frames;
    };
    const auto fullRepaint = [&] {
        canvas.invalidateStrip();
        QPainter painter(&shown);
        canvas.paintStrip(painter, canvas.rect());
    };
    const Figures sway = measure(600, swayFrame);
    const double averageColumns = double(repaintedColumns) / double(frames);
    const Figures full = measure(200, fullRepaint);

    size_t shapeCount = canvas.stripShapes().size();
    const Figures geometry = measure(200, [&] { shapeCount = canvas.stripShapes().size(); });
    const Figures redraw = measure(200, [&] { canvas.renderStrip(image); });
    // The same shapes through QPainter's raster engine, for comparison.
    const std::vector<StripShape> shapes = canvas.stripShapes();
    const Figures painter = measure(20, [&] {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(stripToDeviceTransform(stripHeight), true);
        paintStripShapes(p, shapes);
    });
    std::printf("garden strip %dx%d @%gx, %zu shapes\n", stripWidth, stripHeight, pixelRatio, shapeCount);
    std::printf("  sway frame  : median %.3f ms, best %.3f ms, p90 %.3f ms, processor time median %.3f ms "
                "(goal < 2 ms median); %.0f of %d points repainted on average\n",
                sway.median, sway.best, sway.p90, sway.cpuMedian, averageColumns, stripWidth);
    std::printf("  full repaint: median %.3f ms, best %.3f ms, p90 %.3f ms, processor time median %.3f ms (goal < 8 ms p90)\n",
                full.median, full.best, full.p90, full.cpuMedian);
    std::printf("  full redraw: median %.3f ms, best %.3f ms, p90 %.3f ms, processor time median %.3f ms (goal < 8 ms)\n",
                redraw.median, redraw.best, redraw.p90, redraw.cpuMedian);
    std::printf("  QPainter   : median %.3f ms, best %.3f ms, p90 %.3f ms\n", painter.median, painter.best, painter.p90);
    std::printf("  geometry   : median %.3f ms, best %.3f ms, p90 %.3f ms\n", geometry.median, geometry.best,
                geometry.p90);
    return 0;
}
