// One liquid frame at 380 x 114 with eight drops, drawn by OpenGL (with read-back) and by
// the CPU reference of the same computation, and one layout pass over 1,000 tasks.

#include "notch/liquidreference.h"
#include "notch/liquidrenderer.h"
#include "notch/liquidrenderercpu.h"
#include "notch/notchlayoutengine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace quenmoss;

namespace {

// Mean milliseconds per call over `rounds` calls after `warmup` unmeasured ones.
double millisecondsPerCall(int warmup, int rounds, const std::function<void()> &work)
{
    // The warm-up calls run before the timer starts, so whatever the first calls set up is not
    // counted in the mean.
    for (int i = 0; i < warmup; ++i)
        work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work();
    // Nanoseconds become milliseconds and are divided by the measured calls only. For example, 200
    // rounds taking 400,000,000 ns give 2 ms per call.
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

std::vector<TaskRecord> makeTasks(int count, Date now)
{
    std::vector<TaskRecord> tasks;
    tasks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TaskRecord task;
        task.id = QUuid::createUuid();
        task.title = "task";
        // Deadlines lie 60 to 120,000 units ahead, scattered by index. For i = 1, 7919 % 2000 =
        // 1919, plus 1 is 1920, times 60 gives 115,200.
        task.deadline = now.adding(60.0 * ((i * 7919) % 2000 + 1));
        // Urgency cycles through the first three entries of allUrgencies.
        task.urgency = allUrgencies[size_t(i % 3)];
        // Every tenth task (i = 0, 10, 20, …) is completed, so 100 of 1,000.
        task.status = i % 10 == 0 ? TaskStatus::completed : TaskStatus::active;
        tasks.push_back(task);
    }
    return tasks;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const Date now = SystemClock::shared().now();

    std::vector<TaskRecord> eight = makeTasks(8, now);
    // This resets task 0, which makeTasks marked completed, so all eight enter the layout as
    // active.
    for (TaskRecord &task : eight)
        task.status = TaskStatus::active;
    const NotchLayoutSnapshot layout = NotchLayoutEngine().layout(eight, 190, now, {});
    // Focusing items[3] requires the layout to hold at least four items.
    const LiquidParameters parameters = LiquidParameters::fromLayout(layout, layout.items[3].id);

    auto renderer = LiquidRenderer::create();
    // A null renderer ends the run before any timing.
    if (!renderer) {
        std::fprintf(stderr, "no OpenGL 3.3 core renderer\n");
        return 1;
    }
    renderer->setParameters(parameters);
    // Each call renders and reads back one frame. A failed frame aborts rather than yield a time.
    const double gl = millisecondsPerCall(5, 200, [&] {
        if (!renderer->makeImage(380, 114))
            std::abort();
    });

    // The uniforms come from the same renderer, so the reference computes the same frame as the
    // OpenGL pass.
    const LiquidUniforms uniforms = renderer->makeUniforms(380, 114);
    const double reference = millisecondsPerCall(2, 50, [&] {
        const QImage image = testing::referenceImage(uniforms, 380, 114);
        if (image.isNull())
            std::abort();
    });

    // The stage's CPU renderer: a whole frame, and a frame that only moves the ripple.
    LiquidUniforms moving = uniforms;
    // Each call builds a fresh LiquidRendererCpu, so every render is a whole frame.
    const double cpuWhole = millisecondsPerCall(2, 50, [&] {
        LiquidRendererCpu cpu;
        if (!cpu.render(uniforms))
            std::abort();
    });
    LiquidRendererCpu rippling;
    // One unmeasured render first, so the timed calls are later frames of the same object.
    rippling.render(moving);
    const double cpuRipple = millisecondsPerCall(2, 200, [&] {
        // Only the time advances between calls, so each frame changes nothing but the ripple.
        moving.time += 1.0f;
        if (!rippling.render(moving))
            std::abort();
    });

    const std::vector<TaskRecord> thousand = makeTasks(1000, now);
    const QSet<QUuid> hovered{thousand[999].id};
    const NotchLayoutEngine engine;
    const double layoutTime = millisecondsPerCall(20, 500, [&] {
        // Abort unless exactly eight items come out of the 1,000 tasks at width 185.
        if (engine.layout(thousand, 185, now, hovered).items.size() != 8)
            std::abort();
    });

    std::printf("liquid frame 380x114, 8 drops, OpenGL incl. read-back: %.3f ms\n", gl);
    std::printf("liquid frame 380x114, 8 drops, CPU reference:           %.3f ms\n", reference);
    // The pixel total is 380 × 114 = 43,320.
    std::printf("liquid frame 380x114, 8 drops, stage CPU renderer:       %.3f ms whole, %.3f ms ripple only "
                "(%zu of %d pixels)\n", cpuWhole, cpuRipple, rippling.ripplePixelCount(), 380 * 114);
    // A ratio above 1 means the OpenGL frame is slower than the reference.
    std::printf("OpenGL / reference: %.2f\n", gl / reference);
    std::printf("layout of 1000 tasks: %.4f ms\n", layoutTime);
    return 0;
}
