# The recorder calls' lock-order test runs real component macros on the
# panel fixture of the component runtime tests.
belvor_link_whole(test_instruments PRIVATE belvor_test_support)
target_sources(test_instruments PRIVATE ${PROJECT_SOURCE_DIR}/tests/components/runtime/panel_fixture.cpp)
