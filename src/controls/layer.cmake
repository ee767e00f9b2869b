# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)
belvor_uses(base)
belvor_uses(uiseam)
belvor_uses(expression/values)
belvor_uses(expression/machine)
belvor_uses(expression/compiler)
belvor_uses(flowchart)
belvor_uses(ui)
