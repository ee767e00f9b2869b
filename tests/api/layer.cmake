# The doubles of end-to-end flowchart runs, for the API in a running program.
belvor_link_whole(test_api PRIVATE belvor_test_support)
# The panel calls run on the panel fixture of the component runtime tests.
target_sources(test_api PRIVATE ${PROJECT_SOURCE_DIR}/tests/components/runtime/panel_fixture.cpp)
# Images of shapes are made on the recording stand-in for OpenGL.
belvor_link_whole(test_api PRIVATE belvor_test_gl)
