# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(uiseam)
belvor_uses(tasks)
belvor_uses(crash)
belvor_uses(settings)
belvor_uses(components)
belvor_uses(document)
belvor_uses(ui)
belvor_uses(ui/shell)
belvor_uses(dialogs)
belvor_uses(panels)

# The program: every layer, linked whole.
belvor_add_program(belvor-scada ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
