# The end-to-end tests of component definitions read a package that the
# package writer makes from tests/data/components/package/.
target_link_libraries(test_components PRIVATE belvor_packwriter)
# The panels whose components run real macros use the flowchart run doubles.
belvor_link_whole(test_components PRIVATE belvor_test_support)
