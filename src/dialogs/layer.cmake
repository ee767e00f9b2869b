# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(uiseam)
belvor_uses(archive)
belvor_uses(settings)
belvor_uses(ui)
belvor_uses(ui/shell)
belvor_uses(controls)
