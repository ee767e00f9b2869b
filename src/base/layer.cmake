# The lower layers this one uses (its edges: see cmake/BelvorLayer.cmake).
belvor_uses(platform)

find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(belvor_base PUBLIC ICU::uc)
