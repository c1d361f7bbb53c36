# The floors of the program, lowest first, and the floors each one builds on directly. This
# table is the one place the layering lives: a library links the libraries named here, sees
# only their folders (and its own) on its include path, and the floors check reads it too.
# A floor may use every floor it reaches through the table, never one above: a row names only
# floors listed before its own.
set(QUENMOSS_FLOORS base platform diagnostics tasks garden gardenstrip notch app windows shell)

set(QUENMOSS_FLOOR_base "")
set(QUENMOSS_FLOOR_platform base)
set(QUENMOSS_FLOOR_diagnostics platform)
set(QUENMOSS_FLOOR_tasks diagnostics platform)
set(QUENMOSS_FLOOR_garden tasks)
set(QUENMOSS_FLOOR_gardenstrip garden platform)
set(QUENMOSS_FLOOR_notch garden)
set(QUENMOSS_FLOOR_app notch)
set(QUENMOSS_FLOOR_windows app)
set(QUENMOSS_FLOOR_shell windows gardenstrip)
