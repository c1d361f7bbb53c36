/*
 * Fills each empty slot of the window coordinator's dependencies with the program's default,
 * builds the coordinator, and attaches a drawn notch to it before handing it out.
 */
#include "shell/notchstageassembly.h"

#include "notch/drawnnotch.h"
#include "notch/liquidrenderer.h"
#include "platform/pointerlocation.h"
#include "platform/x11displayenvironment.h"
#include "shell/gardenoverlaystrip.h"

namespace quenmoss {

std::unique_ptr<NotchStage> assembleNotchStage(bool uiTesting)
{
    // This overload sets only uiTesting and leaves every other slot empty, so each one takes the
    // defaults below.
    WindowCoordinatorDependencies dependencies;
    dependencies.uiTesting = uiTesting;
    return assembleNotchStage(std::move(dependencies));
}

std::unique_ptr<WindowCoordinator> assembleNotchStage(WindowCoordinatorDependencies dependencies)
{
    // A display is created only when neither a borrowed nor an owned one is given.
    if (!dependencies.display && !dependencies.ownedDisplay)
        dependencies.ownedDisplay = std::make_unique<X11DisplayEnvironment>();
    if (!dependencies.gardenStrip) {
        // The strip uses the given scheduler and pointer when present, otherwise the shared Qt
        // scheduler and the system pointer.
        Scheduler &scheduler = dependencies.scheduler ? *dependencies.scheduler : QtScheduler::shared();
        PointerLocation &pointer = dependencies.pointer ? *dependencies.pointer : PointerLocation::system();
        dependencies.gardenStrip = std::make_unique<GardenOverlayStrip>(scheduler, pointer);
    }
    if (!dependencies.makeRenderer)
        dependencies.makeRenderer = [](const Clock &clock) { return LiquidRenderer::createForScreen(clock); };
    auto coordinator = std::make_unique<WindowCoordinator>(std::move(dependencies));
    // Made before anyone else listens, so the notch is placed before the application hears.
    new DrawnNotch(*coordinator);
    return coordinator;
}

} // namespace quenmoss
