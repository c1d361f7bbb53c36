# A small floor table for the broken tree: notch names app, a floor above it, closing a loop.
set(QUENMOSS_FLOORS base platform tasks garden notch app)

set(QUENMOSS_FLOOR_base "")
set(QUENMOSS_FLOOR_platform base)
set(QUENMOSS_FLOOR_tasks platform)
set(QUENMOSS_FLOOR_garden tasks)
set(QUENMOSS_FLOOR_notch garden app)
set(QUENMOSS_FLOOR_app notch)
