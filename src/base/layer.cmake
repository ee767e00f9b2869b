find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(belvor_base PUBLIC ICU::uc)
