# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(document)
belvor_uses(ui)
belvor_uses(ui/shell)
