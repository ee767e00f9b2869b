# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(expression/values)
belvor_uses(settings)
belvor_uses(device)
belvor_uses(components)
belvor_uses(api)
