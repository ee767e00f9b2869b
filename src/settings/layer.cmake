# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(tasks)
belvor_uses(archive)

# The folder of the machine-wide profile files (read only).
set(BELVOR_MACHINE_CONFIG_DIR "/etc/xdg" CACHE PATH "Folder of the machine-wide profile files")
target_compile_definitions(belvor_settings PRIVATE BELVOR_MACHINE_CONFIG_DIR="${BELVOR_MACHINE_CONFIG_DIR}")
